#ifndef HOST_FRAME_CFINISHWIZPAGE_H
#define HOST_FRAME_CFINISHWIZPAGE_H

#include "host/frame/CWizPage.h"

/// The host's finish page (template 1603): a read-only text control showing
/// the wizard's finish text.
class CFinishWizPage : public CWizPage {
public:
  explicit CFinishWizPage(CWizDialog* wizard);
  ~CFinishWizPage() override;

  /// Shows the frame's GetFinishText.
  bool InitializeData() override;
  void InitLayoutInternal(SECLNRelative* layout) override;
  /// Makes the text window multi-line, read-only and scrollable.
  BOOL OnInitDialog() override;

protected:
  /// The read-only text window that shows the finish text (IDC_FINISH_TEXT).
  CWnd* GetTextWindow() const;
};

#endif

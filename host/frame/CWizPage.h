#ifndef HOST_FRAME_CWIZPAGE_H
#define HOST_FRAME_CWIZPAGE_H

#include "platform/CDialog.h"

#include <memory>

class CWizDialog;
class SECLNRelative;

/// A page of a wizard: a child dialog of the wizard frame, built from its own
/// template. The frame creates a page on demand and drives it through the
/// virtual operations below (see CWizDialog for the protocol).
class CWizPage : public CDialog {
public:
  CWizPage(UINT templateId, CWizDialog* wizard);
  ~CWizPage() override;

  // The page protocol, in slot order.
  /// Asks the frame to recompute its buttons from the current page's answers.
  virtual void RefreshButtonsState();
  virtual bool CanGoBack() const;
  /// Whether Next (or Finish, on the last page) may be pressed.
  virtual bool CanGoForward() const;
  /// Whether Finish may be pressed before the last page.
  virtual bool CanFinishPrematurely() const;
  /// Asked after InitializeData: true passes the page by, in either direction.
  virtual bool CanSkip();
  /// Whether leaving forward should jump past the following pages to Finish.
  virtual bool ShouldJump();
  /// Called when the page is left forward; false keeps the user on the page.
  virtual bool ValidateData();
  /// Loads the wizard's data into the page; called when first needed and
  /// again after a page this one depends on was modified.
  virtual bool InitializeData();
  /// Places the page in the frame and runs InitLayoutInternal.
  virtual void InitLayout();
  /// Marks the page's data changed; the frame reloads the dependent pages.
  virtual void SetModifiedFlag(bool modified = true);
  virtual void OnSetActive();
  virtual void OnKillActive();
  virtual void OnCreatePage();
  virtual void OnDestroyPage();
  virtual void OnMovingBack();
  /// One-time set-up of the controls, after they exist.
  virtual void InitializeNoData();
  /// Adds the page's placement constraints to `layout`.
  virtual void InitLayoutInternal(SECLNRelative* layout);
  /// Called when Enter is pressed; true when the page handled it.
  virtual bool ProcessingEnter();

  /// Prepares list control `id` in report mode with full-row selection, the
  /// shared small image list and, when it has none, one column as wide as
  /// the list; with `checkable` its items get check boxes. False when the
  /// page has no list `id`.
  bool InitializeListControl(int id, bool checkable);

  bool IsModified() const { return m_modified; }
  CWizDialog* GetWizardDialog() const { return m_wizard; }

  const MessageMap* GetMessageMap() const override;

protected:
  /// Places the controls again for the new size.
  void OnSize(UINT type, int cx, int cy) override;

private:
  friend class CWizDialog;
  CWizDialog* m_wizard;
  bool m_modified = false;
  std::unique_ptr<SECLNRelative> m_layout;
};

#endif

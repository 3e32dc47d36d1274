#ifndef HOST_FRAME_CWIZDIALOG_H
#define HOST_FRAME_CWIZDIALOG_H

#include "host/frame/CDlgHelper.h"
#include "host/model/UniqueObjectVector.h"

#include <memory>
#include <vector>

class CWizPage;
class SECLNRelative;

/// A registered page: its number, its page ID and, once created, the page.
class CWizPageHelper {
public:
  unsigned GetNumber() const { return m_number; }
  unsigned GetPageId() const { return m_pageId; }
  CWizPage* GetPage() const { return m_page.get(); }

private:
  friend class CWizDialog;
  unsigned m_number = 0;
  unsigned m_pageId = 0;
  std::unique_ptr<CWizPage> m_page;
  bool m_needsData = true; // InitializeData must run before the page is used
  std::vector<CWizPageHelper*> m_dependents;
};

/// The host's wizard frame: a resizable dialog showing one page at a time
/// with Back, Next, Finish and Cancel.
///
/// The page protocol: pages run in the order they were added. A page is
/// created on demand through CreatePage(page ID); the frame then creates its
/// window as a child of the frame, which runs OnInitDialog, then
/// InitLayoutInternal and InitializeNoData once. InitializeData runs when
/// the page's data is first needed and again after a page it depends on set
/// its modified flag; CanSkip is asked after InitializeData and passes the
/// page by in either direction. CanGoForward drives Next; ValidateData runs
/// when a page is left forward. Finish ends the modal run with IDOK, Cancel
/// with IDCANCEL. A page whose InitializeData returns false stops the move
/// there: the user stays on the page shown before.
///
/// A page is shown in the frame's page area (IDC_WIZ_PAGE_AREA of template
/// 36931), the one page visible at a time; it follows the frame's size, and
/// its layout is computed again whenever its size changes. The frame
/// registers its Back, Next, Finish and Cancel buttons with
/// RegisterWizardButton, so drivers can press them. A run (DoModal) starts
/// from nothing: InitDialogInternal registers the pages anew.
class CWizDialog : public CDlgHelper {
public:
  CWizDialog(UINT templateId, CWnd* parent);
  ~CWizDialog() override;

  /// Registers a page; returns its descriptor.
  CWizPageHelper* AddPage(unsigned number, unsigned pageId, int, int, int);
  /// Makes `dependent` reload its data after `page` was modified.
  void AddDependency(CWizPageHelper* page, CWizPageHelper* dependent);
  /// Sets the frame's title to string `stringId`.
  void SetTitle(unsigned stringId);
  void NeedsStatusBar(bool needs);
  bool HasStatusBar() const { return m_statusBar; }

  /// The objects the check-out page checks out; the base leaves it empty.
  virtual void GetCheckoutObjects(UniqueObjectVector& objects);
  /// The text of the generic finish page; the base gives an empty text.
  virtual CString GetFinishText() const;

  // Navigation, as the buttons do it. Each returns whether it moved.
  bool Next();
  bool Back();
  /// Ends the run with IDOK (the current page is validated first).
  bool Finish();
  void Cancel();

  // Button state: plain functions of the state.
  bool IsBackEnabled() const;
  bool IsNextEnabled() const;
  bool IsFinishEnabled() const;

  CWizPage* GetCurrentPage() const;
  int GetCurrentIndex() const { return m_current; }
  /// The page with `pageId` if it has been created, else null.
  CWizPage* FindPage(unsigned pageId) const;
  const std::vector<std::unique_ptr<CWizPageHelper>>& GetPages() const { return m_pages; }

  /// Called by a page when it was modified: its dependents reload their data.
  void OnPageModified(CWizPage* page);
  /// Recomputes the buttons' enabled state from the current page.
  void RefreshButtons();
  /// The page area, in the frame's client coordinates.
  CRect GetPageRect() const;

  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;

protected:
  /// Registers title, pages and dependencies; the base shows the first page.
  virtual void InitDialogInternal();
  /// Creates the page object for `pageId` (frame-owned), or null.
  virtual CWizPage* CreatePage(unsigned pageId);

  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;

private:
  // Button handlers.
  void OnNextButton();
  void OnBackButton();
  void OnFinishButton();
  void OnCancelButton();
  CWizPage* EnsurePage(CWizPageHelper& helper);
  bool PrepareData(CWizPageHelper& helper);
  /// The first page from `from` in steps of `step` that is not passed by,
  /// or -1.
  int FindShownPage(int from, int step);
  void ShowPage(int index);
  void BuildFrameLayout();

  std::vector<std::unique_ptr<CWizPageHelper>> m_pages;
  int m_current = -1;
  int m_firstShown = -1;
  bool m_statusBar = false;
  unsigned m_titleId = 0;
  bool m_restoringSize = false;
  std::unique_ptr<SECLNRelative> m_layout;
};

#endif

#ifndef TESTS_PAGES_PAGETESTSUPPORT_H
#define TESTS_PAGES_PAGETESTSUPPORT_H

// Runs the replace wizard through the real frame and the test driver, and
// gives tests the user's means: selecting in trees, checking in lists,
// clicking buttons, Next and Back.

#include "host/frame/AppSingleton.h"
#include "host/frame/CAdminTree.h"
#include "host/frame/CRpListCtrl.h"
#include "host/frame/CWizPage.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "platform/Profile.h"
#include "platform/TestUiDriver.h"
#include "resources/ResourceIds.h"
#include "resources/SettingsKeys.h"
#include "wizard/CReplaceWizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

/// Sets the application option that hides unusable sources for a scope.
class ScopedHideUnusable {
public:
  explicit ScopedHideUnusable(bool hide)
      : m_before(AppSingleton::m_appPtr->Flags().IsFlagOn(AppFlag::HideUnusableSources)) {
    AppSingleton::m_appPtr->Flags().SetFlag(AppFlag::HideUnusableSources, hide);
  }
  ~ScopedHideUnusable() {
    AppSingleton::m_appPtr->Flags().SetFlag(AppFlag::HideUnusableSources, m_before);
  }
  ScopedHideUnusable(const ScopedHideUnusable&) = delete;
  ScopedHideUnusable& operator=(const ScopedHideUnusable&) = delete;

private:
  bool m_before;
};

/// A test driver installed for the fixture's lifetime, and a way to act
/// inside one modal run of a fresh wizard.
class WizardRun {
public:
  WizardRun() : m_use(m_driver) {}

  /// Runs a new wizard on the current repository modally; `body` acts in
  /// the run (the wizard is cancelled when the body returns without ending
  /// it). Returns the run's result.
  INT_PTR RunWizard(const std::function<void(CReplaceWizard&)>& body) {
    CReplaceWizard wizard;
    m_driver.OnModal([&](CDialog&) { body(wizard); });
    return wizard.DoModal();
  }

  TestUiDriver& Driver() { return m_driver; }

private:
  TestUiDriver m_driver;
  ScopedUiDriver m_use;
};

/// The wizard's current page; fails the test when there is none.
inline CWizPage& CurrentPage(CReplaceWizard& wizard) {
  CWizPage* page = wizard.GetCurrentPage();
  if (!page)
    throw std::logic_error("the wizard shows no page");
  return *page;
}

inline unsigned CurrentPageId(CReplaceWizard& wizard) {
  CWizPage* page = wizard.GetCurrentPage();
  return page ? page->GetTemplateId() : 0;
}

/// Control `id` of the current page.
template <class T> T& PageControl(CReplaceWizard& wizard, int id) {
  return DlgItem<T>(CurrentPage(wizard), id);
}

/// Selects `object` in `tree` by a click, as a user would after expanding
/// the path to it. `mode` Toggle adds to a multiple selection.
inline void SelectInTree(CAdminTree& tree, const Ref<ARpObject>& object,
                         UserSelectMode mode = UserSelectMode::Replace) {
  SCOPED_TRACE("selecting " + ObjectPropertyUtil::GetQualifiedName(object).ToUtf8());
  HTREEITEM item = tree.FindObject(object);
  ASSERT_NE(item, nullptr) << "the tree does not offer the object";
  tree.UserSelect(item, mode);
}

/// Selects the row of `object` in `list` by a click (Add keeps the others).
inline void SelectInList(CRpListCtrl& list, const Ref<ARpObject>& object,
                         UserSelectMode mode = UserSelectMode::Replace) {
  SCOPED_TRACE("selecting " + ObjectPropertyUtil::GetQualifiedName(object).ToUtf8());
  int item = list.Find(object);
  ASSERT_GE(item, 0) << "the list does not show the object";
  list.UserSelect(item, mode);
}

/// The objects of every row of `list`, in row order.
inline ObjectVector ListObjects(const CRpListCtrl& list) {
  ObjectVector objects;
  for (int item = 0; item < list.GetItemCount(); ++item)
    objects.push_back(list.GetItemObject(item));
  return objects;
}

/// The objects of the checked rows of `list`, in row order.
inline ObjectVector CheckedObjects(const CRpListCtrl& list) {
  ObjectVector objects;
  for (int item = 0; item < list.GetItemCount(); ++item)
    if (list.GetCheck(item) == TRUE)
      objects.push_back(list.GetItemObject(item));
  return objects;
}

inline ObjectVector SelectedObjects(const CRpListCtrl& list) {
  ObjectVector objects;
  list.GetSelectedObjects(objects);
  return objects;
}

/// Qualified names, for readable comparisons.
inline std::vector<std::string> Names(const ObjectVector& objects) {
  std::vector<std::string> names;
  for (const Ref<ARpObject>& object : objects)
    names.push_back(object ? ObjectPropertyUtil::GetQualifiedName(object).ToUtf8() : "<null>");
  return names;
}

inline std::string Name(const Ref<ARpObject>& object) {
  return object ? ObjectPropertyUtil::GetQualifiedName(object).ToUtf8() : "<null>";
}

/// Clicks a button of the current page.
inline void Click(CReplaceWizard& wizard, int id) {
  PageControl<CButton>(wizard, id).UserClick();
}

inline bool IsEnabled(CReplaceWizard& wizard, int id) {
  return PageControl<CWnd>(wizard, id).IsWindowEnabled() != FALSE;
}

inline bool Contains(const CString& text, const CString& part) {
  return text.Find(std::u16string_view(part.GetString(), part.GetLength())) != -1;
}

inline bool IsVisible(CReplaceWizard& wizard, int id) {
  return PageControl<CWnd>(wizard, id).IsWindowVisible() != FALSE;
}

#endif

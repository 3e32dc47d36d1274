/*
 * Plays a user going through the replace wizard and takes a picture at chosen steps.
 * SaveWizardScreenshots looks up the objects, installs the driver and registers a callback;
 * DoModal then shows the wizard, and the callback does the whole run, from the first picture to
 * Cancel. Find, Choose and PageControl throw std::runtime_error when something the script needs is
 * absent. Shooter collects the paths that are returned at the end.
 */
#include "desktop/WizardScreenshots.h"

#include "desktop/DialogView.h"
#include "desktop/QtUiDriver.h"
#include "desktop/Screenshots.h"
#include "host/frame/CAdminTree.h"
#include "host/frame/CRpListCtrl.h"
#include "host/frame/CWizPage.h"
#include "host/model/ACRepository.h"
#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "resources/ResourceIds.h"
#include "wizard/CReplaceWizard.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <stdexcept>
#include <vector>

namespace {

// The path runs from the outermost name inwards; a failed lookup reports it joined by dots, as in
// Sales.dbo.ORDERS.
Ref<ARpObject> Find(ACRepository& repository, std::vector<CString> path) {
  ARpObject* object = repository.FindByPath(path);
  if (!object) {
    CString name;
    for (const CString& part : path)
      name += (name.IsEmpty() ? CString() : CString(u".")) + part;
    throw std::runtime_error("the repository has no object " + name.ToUtf8());
  }
  return Ref<ARpObject>(object);
}

/// Shows `object` in `tree` as a user leaves it: the path expanded, the
/// object selected.
void Choose(CAdminTree& tree, const Ref<ARpObject>& object) {
  HTREEITEM item = tree.FindObject(object);
  if (!item)
    throw std::runtime_error("the wizard's tree does not offer the object");
  // Parents are met from the inside out and inserted at the front, so the outermost is expanded
  // first.
  std::vector<HTREEITEM> path;
  for (HTREEITEM p = tree.GetParentItem(item); p; p = tree.GetParentItem(p))
    path.insert(path.begin(), p);
  for (HTREEITEM p : path)
    tree.UserExpand(p);
  tree.UserSelect(item);
}

// Looks at the page that is current at the time of the call, so a control must be asked for after
// the button press that turns to its page.
template <class T> T& PageControl(CReplaceWizard& wizard, int id) {
  CWizPage* page = wizard.GetCurrentPage();
  if (!page)
    throw std::runtime_error("the wizard shows no page");
  return DlgItem<T>(*page, id);
}

class Shooter {
public:
  Shooter(const QString& dir) : m_dir(dir) {}

  void Save(QWidget* widget, const QString& name) {
    // Has to come before the grab, which paints the widget as it is at that moment.
    SettleForPicture();
    const QString path = QDir(m_dir).filePath(name);
    if (!widget->grab().save(path, "PNG"))
      throw std::runtime_error("cannot write " + path.toStdString());
    // Recorded after the save succeeded, so Files lists written pictures in the order they were
    // taken.
    m_files.push_back(path);
  }
  const QStringList& Files() const { return m_files; }

private:
  QString m_dir;
  QStringList m_files;
};

} // namespace

QStringList SaveWizardScreenshots(ACRepository& repository, const QString& dir) {
  if (!QDir().mkpath(dir))
    throw std::runtime_error("cannot create the folder " + dir.toStdString());
  // Looked up before the current repository is switched and the wizard built, so a repository
  // without these three fails early.
  const Ref<ARpObject> orders = Find(repository, {u"Sales", u"dbo", u"ORDERS"});
  const Ref<ARpObject> ordersV2 = Find(repository, {u"Sales", u"dbo", u"ORDERS_V2"});
  const Ref<ARpObject> lines =
      Find(repository, {u"Sales Analysis", u"Order Lines", u"ORDER_LINES"});

  ACRepository* previous = ACRepository::GetCurrentRepository();
  ACRepository::SetCurrentRepository(&repository);
  // Restores the previous repository on exceptions too. Being declared before the driver and the
  // wizard, it is destroyed after them, so their destructors still run with `repository` as the
  // current one.
  struct Restore {
    ACRepository* previous;
    ~Restore() { ACRepository::SetCurrentRepository(previous); }
  } restore{previous};

  QtUiDriver driver;
  driver.SetScale(1.0);
  driver.SetAutoClose(true);
  ScopedUiDriver use(driver);
  Shooter shooter(dir);
  CReplaceWizard wizard(nullptr);

  // Must be registered before DoModal. The captures by reference hold because the wizard, the
  // shooter and the objects outlive that call.
  driver.OnShown([&](const ShownWindow& shown) {
    QWidget* window = shown.widget;
    shooter.Save(window, "wizard-1-objects-column.png");
    // The first picture shows the page before this switch from column to table mode.
    PageControl<CComboBox>(wizard, IDC_MODE_COMBO).UserSelectEntry(1);
    Choose(PageControl<CAdminTree>(wizard, IDC_TABLE1_TREE), orders);
    Choose(PageControl<CAdminTree>(wizard, IDC_TABLE2_TREE), ordersV2);
    shooter.Save(window, "wizard-2-objects-table.png");
    PressWizardButton(wizard, WizardButton::Next);
    PageControl<CButton>(wizard, IDC_ALL).UserClick();
    shooter.Save(window, "wizard-3-sources.png");

    // Checking the source whose joins would break explains why it cannot
    // be chosen.
    driver.OnShown([&](const ShownWindow& explanation) {
      shooter.Save(explanation.widget, "wizard-4-broken-source.png");
      explanation.dialog->EndDialog(IDOK);
    });
    // The handler above is in place before the check that brings up the explanation. If the list
    // lacks the source, picture 4 is not taken and the returned list has no entry for it.
    auto& list = PageControl<CRpListCtrl>(wizard, IDC_SOURCE_LIST);
    if (const int item = list.Find(lines); item >= 0)
      list.UserCheck(item);

    PressWizardButton(wizard, WizardButton::Next);
    auto& left = PageControl<CRpListCtrl>(wizard, IDC_LEFT_LIST);
    auto& right = PageControl<CRpListCtrl>(wizard, IDC_RIGHT_LIST);
    const Ref<ARpObject> custId = Find(repository, {u"Sales", u"dbo", u"ORDERS", u"CUST_ID"});
    const Ref<ARpObject> customerId =
        Find(repository, {u"Sales", u"dbo", u"ORDERS_V2", u"CUSTOMER_ID"});
    left.UserSelect(left.Find(custId));
    right.UserSelect(right.Find(customerId));
    // Taken with the pair selected but not yet added; the second pair, AMOUNT and TOTAL_AMOUNT, is
    // added after it without a picture.
    shooter.Save(window, "wizard-5-columns.png");
    PageControl<CButton>(wizard, IDC_ADD).UserClick();
    left.UserSelect(left.Find(Find(repository, {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"})));
    right.UserSelect(
        right.Find(Find(repository, {u"Sales", u"dbo", u"ORDERS_V2", u"TOTAL_AMOUNT"})));
    PageControl<CButton>(wizard, IDC_ADD).UserClick();
    PressWizardButton(wizard, WizardButton::Next);
    // The checkout page does not come up in every run. Without it the names go from wizard-5 to
    // wizard-7, and the summary is already showing.
    if (wizard.GetCurrentPage()->GetTemplateId() == IDD_CHECKOUT_PAGE) {
      shooter.Save(window, "wizard-6-checkout.png");
      PressWizardButton(wizard, WizardButton::Next);
    }
    shooter.Save(window, "wizard-7-summary.png");
    // Ends the wizard from its last page without applying the replacement, which lets DoModal
    // return.
    PressWizardButton(wizard, WizardButton::Cancel);
  });
  wizard.DoModal();
  return shooter.Files();
}

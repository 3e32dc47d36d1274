#ifndef PAGES_CREPLACEOBJECTWIZPAGE_H
#define PAGES_CREPLACEOBJECTWIZPAGE_H

#include "host/frame/CAdminTree.h"
#include "platform/CComboBox.h"
#include "wizard/CReplaceWizPage.h"
#include "wizard/ReplaceWizExport.h"

#include <vector>

class ACRepository;

/// The wizard's first page: the mode, the object to be replaced and its
/// replacement, each picked from a repository tree.
class REPLACEWIZ_API CReplaceObjectWizPage : public CReplaceWizPage {
public:
  explicit CReplaceObjectWizPage(CWizDialog* wizard);
  ~CReplaceObjectWizPage() override;

  const MessageMap* GetMessageMap() const override;

  /// What keeps the page from going forward, the first that applies.
  enum class Blocker {
    None,
    NoReplaceObject,     ///< no object to replace is selected
    NoReplaceWithObject, ///< no replacement is selected
    SameObject,          ///< the two are the same object
    WrongKind,           ///< one of them is not of the mode's kind
  };
  Blocker GetBlocker() const;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  bool CanGoForward() const override;
  bool ValidateData() override;
  bool InitializeData() override;
  void InitLayoutInternal(SECLNRelative* layout) override;

  /// Fills `tree` with `roots` and their subtrees, nothing selected.
  void InitializeTree(CAdminTree& tree, ACRepository* repository,
                      std::vector<Ref<ARpObject>>& roots);
  /// Shows the two trees of the current mode and hides the other two.
  void ShowProperControls();

  void StoreColumn1();
  void StoreColumn2();
  void StoreTable1();
  void StoreTable2();

  void OnModeChange();
  /// Opens the host's editor for the tree's single selected object when it
  /// is of the current mode and may be edited; returns 1 when it did.
  LRESULT OnTreeDoubleClick(CAdminTree& tree);

  void OnColumn1TreeSelChanged(NMHDR* header, LRESULT* result);
  void OnColumn2TreeSelChanged(NMHDR* header, LRESULT* result);
  void OnTable1TreeSelChanged(NMHDR* header, LRESULT* result);
  void OnTable2TreeSelChanged(NMHDR* header, LRESULT* result);
  void OnColumn1TreeDoubleClick(NMHDR* header, LRESULT* result);
  void OnColumn2TreeDoubleClick(NMHDR* header, LRESULT* result);
  void OnTable1TreeDoubleClick(NMHDR* header, LRESULT* result);
  void OnTable2TreeDoubleClick(NMHDR* header, LRESULT* result);

  CComboBox m_modeCombo;
  CAdminTree m_column1Tree;
  CAdminTree m_column2Tree;
  CAdminTree m_table1Tree;
  CAdminTree m_table2Tree;

private:
  /// Stores the selection of `tree` as the replaced (`replaceWith` false)
  /// or the replacement object.
  void StoreSelection(const CAdminTree& tree, bool replaceWith);
};

#endif

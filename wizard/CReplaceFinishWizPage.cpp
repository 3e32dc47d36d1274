/*
 * Fills the finish page with a summary that the wizard builds from its mode, the two chosen
 * objects, the chosen sources and, in table mode, the column pairs.
 */
#include "wizard/CReplaceFinishWizPage.h"

#include "host/logic/ObjectPropertyUtil.h"
#include "resources/ResourceIds.h"
#include "wizard/CReplaceWizard.h"

CReplaceFinishWizPage::CReplaceFinishWizPage(CWizDialog* wizard) : CFinishWizPage(wizard) {}

CReplaceFinishWizPage::~CReplaceFinishWizPage() = default;

bool CReplaceFinishWizPage::InitializeData() {
  auto* wizard = dynamic_cast<CReplaceWizard*>(GetParent());
  CWnd* text = GetTextWindow();
  // With another kind of parent or no text window, the text stays as it was and the page still
  // reports success.
  if (wizard && text)
    text->SetWindowText(wizard->GetFinishText());
  return true;
}

CString CReplaceWizard::GetFinishText() {
  CString sources;
  for (const Ref<ARpObject>& source : m_sourcesToBeUsed) {
    sources += ObjectPropertyUtil::GetQualifiedName(source);
    sources += u"\r\n";
  }

  const CString replaced = ObjectPropertyUtil::GetQualifiedName(m_replaceObject);
  const CString replacement = ObjectPropertyUtil::GetQualifiedName(m_replaceWithObject);
  CString text;
  // Returns before the map is read: in column mode ApplyReplacement prepares it after the dialog
  // closes, so the summary must not depend on it.
  if (m_mode == ColumnMode) {
    text.FormatMessage(IDS_COLUMN_SUMMARY, replaced, replacement, sources);
    return text;
  }

  CString pairs;
  // Pairs are listed in the map's Ref order, not by name.
  for (const auto& [oldColumn, newColumn] : m_columnReplacementMap) {
    CString line;
    line.FormatMessage(IDS_PAIR_LINE, ObjectPropertyUtil::GetUnqualifiedName(oldColumn),
                       ObjectPropertyUtil::GetUnqualifiedName(newColumn));
    pairs += line;
  }
  text.FormatMessage(IDS_TABLE_SUMMARY, replaced, replacement, pairs, sources);
  return text;
}

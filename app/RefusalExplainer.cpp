/*
 * Words the replace wizard's refusals from the state the wizard holds. ExplainPage picks the
 * explanation by the current page, while ExplainNotOffered and ExplainUnchosen answer for objects
 * the caller names. The source explanations meet in ExplainBroken and BrokenTables, which ask the
 * wizard's own calculation for the tables left after the replacement. Object names go through
 * QualifiedText or PlainText, so they are escaped before they enter a sentence.
 */
#include "app/RefusalExplainer.h"

#include "app/TerminalText.h"
#include "host/frame/CWizPage.h"
#include "host/logic/ApplicationUtil.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/UniqueObjectVector.h"
#include "pages/CReplaceObjectWizPage.h"
#include "resources/ResourceIds.h"
#include "wizard/CReplaceWizard.h"

#include <algorithm>

namespace {

std::string KindWord(ReplaceWizardDataMode mode) {
  return mode == TableMode ? "physical table" : "physical column";
}

// The type name of an object, lower case ("a physical table" reads better
// than "a Physical Table").
std::string TypeName(const Ref<ARpObject>& object) {
  // Only ASCII letters are lowered, so the bytes of other UTF-8 characters stay intact.
  std::string name = ApplicationUtil::GetTypeName(object->GetID().GetTypeID(), false).ToUtf8();
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return name;
}

// A kind with its article: "a physical table", "an alias column".
std::string WithArticle(const std::string& kind) {
  // Looks for lower-case vowels only, which suits the kinds that KindWord and TypeName return.
  const bool vowel =
      !kind.empty() && std::string_view("aeiou").find(kind[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + kind;
}

unsigned CurrentPageId(const CReplaceWizard& wizard) {
  const CWizPage* page = wizard.GetCurrentPage();
  // 0 stands for no current page and falls into the default case of the switches on page ids.
  return page ? page->GetTemplateId() : 0;
}

} // namespace

// Names in the prose of a refusal have their control characters escaped, so
// that a name can neither drive a terminal nor start a line of the reason.
std::string QualifiedText(const Ref<ARpObject>& object) {
  // A null object gives empty text, so callers can word a sentence without testing each object
  // first.
  return object ? TerminalText(ObjectPropertyUtil::GetQualifiedName(object).ToUtf8())
                : std::string();
}

std::string PlainText(const Ref<ARpObject>& object) {
  return object ? TerminalText(object->GetName().ToUtf8()) : std::string();
}

std::string Enumerate(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // Only the last item is joined by "and": one item gives "a", two "a and b", three "a, b and
    // c". No items give empty text.
    if (i > 0)
      text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::vector<std::string> QualifiedTexts(const ObjectVector& objects) {
  std::vector<std::string> names;
  for (const Ref<ARpObject>& object : objects)
    names.push_back(QualifiedText(object));
  return names;
}

std::vector<std::string> PlainTexts(const ObjectVector& objects) {
  std::vector<std::string> names;
  for (const Ref<ARpObject>& object : objects)
    names.push_back(PlainText(object));
  return names;
}

// StepName compares against these very words, so a change here has to be made there too; otherwise
// the page name itself would appear where a step is meant.
std::string RefusalExplainer::PageName(unsigned pageId) {
  switch (pageId) {
  case IDD_REPLACE_OBJECT_PAGE:
    return "object page";
  case IDD_REPLACE_SOURCE_PAGE:
    return "source page";
  case IDD_REPLACE_COLUMNS_PAGE:
    return "columns page";
  case IDD_CHECKOUT_PAGE:
    return "check-out page";
  case IDD_FINISH_PAGE:
    return "finish page";
  default:
    return "page " + std::to_string(pageId);
  }
}

std::string RefusalExplainer::StepName(std::string_view pageName) {
  if (pageName == "object page")
    return "choosing the objects";
  if (pageName == "source page")
    return "choosing the sources";
  if (pageName == "columns page")
    return "pairing the columns";
  if (pageName == "check-out page")
    return "checking out the sources";
  if (pageName == "finish page")
    return "finishing";
  // A name it does not know comes back unchanged, such as the "page 7" that PageName makes for an
  // id it has no name for.
  return std::string(pageName);
}

std::string RefusalExplainer::ExplainPage() const {
  const unsigned pageId = CurrentPageId(m_wizard);
  switch (pageId) {
  case IDD_REPLACE_OBJECT_PAGE:
    return ExplainObjectPage();
  case IDD_REPLACE_SOURCE_PAGE:
    return ExplainSourcePage();
  case IDD_REPLACE_COLUMNS_PAGE:
    return ExplainColumnsPage();
  default:
    // The check-out and finish pages have no explanation of their own and end here: "the wizard
    // does not go on while checking out the sources".
    return "the wizard does not go on while " + StepName(PageName(pageId));
  }
}

std::string RefusalExplainer::ExplainObjectPage() const {
  CReplaceWizard& w = m_wizard;
  const std::string kind = KindWord(w.GetMode());
  auto* page = dynamic_cast<CReplaceObjectWizPage*>(w.FindPage(IDD_REPLACE_OBJECT_PAGE));
  using Blocker = CReplaceObjectWizPage::Blocker;
  // Without an object page the blocker counts as None, and the checks after the switch look for
  // the reason.
  const Blocker blocker = page ? page->GetBlocker() : Blocker::None;
  const Ref<ARpObject> objects[2] = {w.GetReplaceObject(), w.GetReplaceWithObject()};
  switch (blocker) {
  case Blocker::NoReplaceObject:
    return "no object to replace is selected";
  case Blocker::NoReplaceWithObject:
    return "no replacement is selected";
  case Blocker::SameObject:
    return "the object to replace and its replacement are the same " + kind + ", " +
           QualifiedText(objects[0]);
  case Blocker::WrongKind: {
    const char* roles[2] = {"the object to replace", "the replacement"};
    // The object to replace is tested first, so when both are of the wrong kind only that one is
    // named. When neither fails the test, control goes on to the checks after the switch.
    for (int i = 0; i < 2; ++i)
      if (!w.CanBeUsed(objects[i]))
        return QualifiedText(objects[i]) + ", " + roles[i] + ", is " +
               WithArticle(TypeName(objects[i])) + ", not " + WithArticle(kind);
    break;
  }
  case Blocker::None:
    break;
  }
  // The kind is tested before the tree, so that an object of the wrong kind is not blamed on a
  // lack of sources.
  if (objects[0] && w.CanBeUsed(objects[0]) && !w.CanBeShownInReplaceTree(objects[0]))
    return "no logical table source uses " + QualifiedText(objects[0]) +
           ", so the wizard does not offer it to be replaced";
  // The last resort when no check gives a reason: it names both objects and claims no cause.
  return "the wizard does not accept " + QualifiedText(objects[0]) + " to be replaced by " +
         QualifiedText(objects[1]);
}

std::string RefusalExplainer::ExplainNotOffered(const Ref<ARpObject>& object,
                                                bool replaceWith) const {
  CReplaceWizard& w = m_wizard;
  const char* role = replaceWith ? "the replacement" : "the object to replace";
  if (!w.CanBeUsed(object))
    return QualifiedText(object) + ", " + role + ", is " + WithArticle(TypeName(object)) +
           ", not " + WithArticle(KindWord(w.GetMode()));
  // The tree test is put only to the object to replace; a replacement of the right kind gets the
  // general sentence below.
  if (!replaceWith && !w.CanBeShownInReplaceTree(object))
    return "no logical table source uses " + QualifiedText(object) +
           ", so the wizard does not offer it to be replaced";
  return "the wizard does not offer " + QualifiedText(object) + " as " + role;
}

std::string RefusalExplainer::ExplainBroken(const Ref<ARpObject>& source) const {
  CReplaceWizard& w = m_wizard;
  std::string reason = QualifiedText(source) + " cannot take the replacement: replacing " +
                       QualifiedText(w.GetReplaceObject()) + " by " +
                       QualifiedText(w.GetReplaceWithObject()) + " would break its chain of joins";
  const std::vector<std::string> tables = BrokenTables(source);
  // A single table is no chain to speak of, and an empty list means the tables could not be worked
  // out; either way the sentence ends without naming tables.
  if (tables.size() > 1)
    reason += ": the tables " + Enumerate(tables) + " would not form one chain of joins";
  return reason;
}

std::vector<std::string> RefusalExplainer::BrokenTables(const Ref<ARpObject>& source) const {
  // The tables the source calculation found would not form one chain: the
  // new table first, then the others that remain after the replacement.
  CReplaceWizard& w = m_wizard;
  const Ref<ALogicalTableSource> lts(source);
  const ACRepository* repository = ACRepository::GetCurrentRepository();
  // Without both objects, a source and a repository there is nothing to calculate, and the empty
  // list tells ExplainBroken to leave the tables out.
  if (!w.GetReplaceObject() || !w.GetReplaceWithObject() || !lts || !repository)
    return {};
  const ARpGateway& gateway = *repository->GetGateway();
  // The tables the calculation starts from: the join graph's in table mode,
  // those the source reads in column mode.
  std::vector<VoidID> before;
  if (w.GetMode() == TableMode) {
    for (const GraphNode& node : lts->PeekSourceDefinition().GetJoinGraph().GetNodes())
      before.push_back(node.GetNodeID());
  } else {
    UniqueObjectVector used;
    ObjectPropertyUtil::GetUsedPhysicalTables(source, used);
    for (const Ref<ARpObject>& table : used)
      before.push_back(table->GetID());
  }
  // The wizard's own calculation is used, so the tables named here follow its rule and not a
  // second copy of it.
  const std::vector<VoidID> after =
      w.GetTablesAfterReplacement(gateway, lts->PeekSourceDefinition(), before);
  Ref<ARpObject> newTable = w.GetReplaceWithObject();
  // In column mode the replacement is a column, and the table that joins the chain is its parent.
  if (w.GetMode() == ColumnMode)
    newTable = Ref<ARpObject>(newTable->GetParent());
  std::vector<std::string> tables{QualifiedText(newTable)};
  // The new table already stands first, so its id is skipped here to keep it from being listed
  // twice. Ids the gateway does not find are left out.
  for (VoidID id : after)
    if (id != newTable->GetID())
      if (Ref<ARpObject> table(gateway.Find(id)); table)
        tables.push_back(QualifiedText(table));
  return tables;
}

namespace {

// Code points of UTF-8 text, for lining up a table.
size_t Width(const std::string& text) {
  // Counts the bytes that do not continue a character (those not of the form 10xxxxxx), so a
  // two-byte letter counts as one column, where size() would count two and shift the row.
  size_t width = 0;
  for (char c : text)
    width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// The sources as one table: each with the tables that would not join.
std::string BrokenChainTable(const RefusalExplainer& explainer, const ObjectVector& sources) {
  // The heading is a row like the others, so it takes part in the width and lines up with them.
  std::vector<std::pair<std::string, std::string>> rows{{"source", "tables that would not join"}};
  for (const Ref<ARpObject>& source : sources) {
    std::string tables;
    for (const std::string& table : explainer.BrokenTables(source))
      tables += (tables.empty() ? "" : ", ") + table;
    rows.emplace_back(QualifiedText(source), tables);
  }
  size_t width = 0;
  for (const auto& row : rows)
    width = std::max(width, Width(row.first));
  // Each row starts with a line break, so the text can follow a sentence that ends in a colon. The
  // second column begins two spaces after the longest name: with a width of 10, a name of 6 gets 6
  // spaces.
  std::string text;
  for (const auto& [name, tables] : rows)
    text += "\n  " + name + std::string(width - Width(name) + 2, ' ') + tables;
  return text;
}

} // namespace

std::string RefusalExplainer::ExplainUnchosen(const Ref<ARpObject>& source) const {
  CReplaceWizard& w = m_wizard;
  const ObjectVector& containing = w.GetSourcesContainingToBeReplacedObjects();
  // Expects a source the wizard did not offer: if it does contain the object, the broken chain is
  // taken as the reason without testing it again.
  if (Contains(containing, source))
    return ExplainBroken(source);
  std::string reason =
      QualifiedText(source) + " does not contain " + QualifiedText(w.GetReplaceObject());
  reason += containing.empty() ? "; no source does"
                               : "; the sources that do: " + Enumerate(QualifiedTexts(containing));
  return reason;
}

std::string RefusalExplainer::ExplainUnchosen(const ObjectVector& sources) const {
  // One source gets the full sentence of the other overload, and so never a table.
  if (sources.size() == 1)
    return ExplainUnchosen(sources.front());
  CReplaceWizard& w = m_wizard;
  const ObjectVector& containing = w.GetSourcesContainingToBeReplacedObjects();
  ObjectVector broken, outside;
  // Sorts the sources by the test the single-source overload uses: those that contain the object
  // are taken as broken, the others as outside.
  for (const Ref<ARpObject>& source : sources)
    (Contains(containing, source) ? broken : outside).push_back(source);
  std::string reason;
  // One broken source is told in a sentence, two or more in a table under a common heading
  // sentence.
  if (broken.size() == 1)
    reason = ExplainBroken(broken.front());
  else if (!broken.empty())
    reason = std::to_string(broken.size()) +
             " of the chosen sources cannot take the replacement: replacing " +
             QualifiedText(w.GetReplaceObject()) + " by " +
             QualifiedText(w.GetReplaceWithObject()) +
             " would break their chains of joins:" + BrokenChainTable(*this, broken);
  if (outside.empty())
    return reason;
  std::string missing = Enumerate(QualifiedTexts(outside)) +
                        (outside.size() == 1 ? " does not contain " : " do not contain ") +
                        QualifiedText(w.GetReplaceObject());
  missing += containing.empty() ? "; no source does"
                                : "; the sources that do: " + Enumerate(QualifiedTexts(containing));
  // The sources that do not contain the object come first and the broken ones follow on a new
  // line, so that a table, if there is one, closes the text.
  return reason.empty() ? missing : missing + "\n" + reason;
}

std::string RefusalExplainer::ExplainSourcePage() const {
  CReplaceWizard& w = m_wizard;
  const std::string old = QualifiedText(w.GetReplaceObject());
  // The order of the tests matters: no source contains the object, then some are chosen yet
  // refused, then none is available, and only then is the reason that nothing was chosen.
  if (w.GetSourcesContainingToBeReplacedObjects().empty())
    return "no logical table source contains " + old;
  if (!w.GetSourcesToBeUsed().empty())
    return "the wizard does not go on with the chosen sources";
  if (w.GetAvailableSources().empty()) {
    const ObjectVector& broken = w.GetSourcesWithBrokenChain();
    // With one broken source the sentence can name its tables directly; otherwise the table lists
    // them for each source.
    if (broken.size() == 1)
      return ExplainBroken(broken.front());
    return "no source that contains " + old + " can take the replacement by " +
           QualifiedText(w.GetReplaceWithObject()) +
           ": it would break the chain of joins of each:" + BrokenChainTable(*this, broken);
  }
  return "no source is chosen; the sources that can take the replacement: " +
         Enumerate(QualifiedTexts(w.GetAvailableSources()));
}

std::string RefusalExplainer::ExplainColumnsPage() const {
  CReplaceWizard& w = m_wizard;
  ObjectVector unpaired;
  // A column counts as paired as soon as the map has an entry for it; what it is paired with is
  // not looked at.
  for (const Ref<ARpObject>& column : w.GetColumnsToReplace())
    if (!w.GetColumnReplacementMap().contains(column))
      unpaired.push_back(column);
  if (unpaired.empty())
    return "the wizard does not go on with these pairs of columns";
  const Ref<ARpObject> newTable = w.GetReplaceWithObject();
  std::string reason = unpaired.size() == 1 ? "the old column " : "the old columns ";
  // Columns go by their plain names, since the sentence names their table once.
  reason += Enumerate(PlainTexts(unpaired)) + " of " + QualifiedText(w.GetReplaceObject()) +
            (unpaired.size() == 1 ? " has" : " have") + " no partner in " + QualifiedText(newTable);
  reason += "; the columns of " + PlainText(newTable) + ": " +
            Enumerate(PlainTexts(w.GetColumnsToReplaceWith()));
  return reason;
}

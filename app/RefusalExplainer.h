#ifndef APP_REFUSALEXPLAINER_H
#define APP_REFUSALEXPLAINER_H

#include "host/model/ARpObject.h"

#include <string>
#include <vector>

class CReplaceWizard;

/// Says in the administrator's terms why the wizard does not go on, from
/// what the module itself holds: the object page's blocker, the eligibility
/// checks, the containing, available and broken sources, and the column
/// pairing. It decides nothing on its own; every rule stays with the page or
/// analysis that owns it.
class RefusalExplainer {
public:
  explicit RefusalExplainer(CReplaceWizard& wizard) : m_wizard(wizard) {}

  /// Why the current page does not let the wizard go on.
  std::string ExplainPage() const;
  std::string ExplainObjectPage() const;
  /// Why the object page's tree does not offer `object` as the object to
  /// replace (`replaceWith` false) or as the replacement.
  std::string ExplainNotOffered(const Ref<ARpObject>& object, bool replaceWith) const;
  std::string ExplainSourcePage() const;
  std::string ExplainColumnsPage() const;
  /// Why `source` cannot take the replacement: its chain of joins would
  /// break, naming the tables that would have to form one chain.
  std::string ExplainBroken(const Ref<ARpObject>& source) const;
  /// Why `source`, which the wizard did not offer, cannot be chosen: it does
  /// not contain the object, or its chain would break.
  std::string ExplainUnchosen(const Ref<ARpObject>& source) const;
  /// The same for several sources at once: those whose chains would break
  /// as one table (source, tables that would not join), not one sentence
  /// each.
  std::string ExplainUnchosen(const ObjectVector& sources) const;
  /// The tables that would have to form one chain of joins in `source` for
  /// it to take the replacement: the new table and the source's others.
  std::vector<std::string> BrokenTables(const Ref<ARpObject>& source) const;

  /// The name of the wizard's page that is current ("object page", ...), as
  /// the report's refusedBy and the window name it.
  static std::string PageName(unsigned pageId);
  /// What the user was doing on the page called `pageName`, for the command
  /// line, which speaks of steps, not pages: "choosing the sources".
  static std::string StepName(std::string_view pageName);

private:
  CReplaceWizard& m_wizard;
};

/// Helpers for wording: a qualified name, a plain name, "a, b and c".
std::string QualifiedText(const Ref<ARpObject>& object);
std::string PlainText(const Ref<ARpObject>& object);
std::string Enumerate(const std::vector<std::string>& items);
std::vector<std::string> QualifiedTexts(const ObjectVector& objects);
std::vector<std::string> PlainTexts(const ObjectVector& objects);

#endif

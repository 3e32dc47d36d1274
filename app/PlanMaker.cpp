/*
 * Turns OLD=NEW name maps into an ordered list of replacement steps. A map's text is split into
 * two qualified names, which are resolved against the repository, stars expanded, into moves from
 * one object to another. Moves are keyed by their old object, so two maps cannot send it to
 * different places. Column moves that agree with a move of their tables become pairs of that move,
 * a route through a spare splits a move in two, and a dependency sort then sets the order. Moves
 * point into the repository and at one another, so both must stay put until the steps, which hold
 * names, are written.
 */
#include "app/PlanMaker.h"

#include "app/Command.h"
#include "app/NameHints.h"
#include "app/NameList.h"
#include "app/QualifiedName.h"
#include "host/logic/BaseStringUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/TypeCodes.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Counts over all parts together. ParseNameMap demands equal counts for OLD and NEW, which is what
// lets Substitute take its texts without a bounds check.
size_t Stars(const std::vector<CString>& parts) {
  size_t n = 0;
  for (const CString& part : parts)
    n += static_cast<size_t>(std::count(part.View().begin(), part.View().end(), u'*'));
  return n;
}

// Matches `name` against the pattern part `pattern` (`*`: any run), the
// texts the stars stood for appended to `bound`. The first match found
// leaves each star as short as the rest allows.
bool MatchPart(std::u16string_view pattern, std::u16string_view name,
               std::vector<std::u16string>& bound) {
  // Splits at the first star: the text before it must match literally, then the recursion handles
  // what follows. `F_*_*` against `F_A_B_C` binds `A` and `B_C`, since the first star stops at the
  // shortest run that lets the rest match.
  const size_t star = pattern.find(u'*');
  // With no star left the whole remaining name must be equal. This ends the recursion, and keeps
  // `F_*X` from matching a name that goes on after the X.
  if (star == std::u16string_view::npos)
    return pattern == name;
  // A name shorter than the literal prefix fails here, because substr cuts it short and the two
  // differ. The loop below can therefore take name.substr(star, ...) without running past the end.
  if (name.substr(0, star) != pattern.substr(0, star))
    return false;
  const std::u16string_view rest = pattern.substr(star + 1);
  // The `<=` lets a star stand for no text at all and also for everything up to the end of the
  // name.
  for (size_t length = 0; star + length <= name.size(); ++length) {
    bound.push_back(std::u16string(name.substr(star, length)));
    if (MatchPart(rest, name.substr(star + length), bound))
      return true;
    // A failed attempt takes back its own text, so on false `bound` is as the caller passed it.
    // Otherwise later stars would be given the wrong texts.
    bound.pop_back();
  }
  return false;
}

// Parts are compared one to one, so a star cannot reach across a dot. After a false result `bound`
// may still hold texts from the parts that did match; use it only after true.
bool Match(const std::vector<CString>& pattern, const std::vector<CString>& name,
           std::vector<std::u16string>& bound) {
  if (pattern.size() != name.size())
    return false;
  bound.clear();
  // Texts are collected from left to right across the parts, the same order in which Substitute
  // uses them up.
  for (size_t i = 0; i < pattern.size(); ++i)
    if (!MatchPart(pattern[i].View(), name[i].View(), bound))
      return false;
  return true;
}

// The nth star of `pattern` becomes the nth text of `bound`, whichever part it stands in. With
// `SALES` bound, `dw.s.G_*` gives `dw.s.G_SALES`. `bound` needs at least as many texts as
// `pattern` has stars.
std::vector<CString> Substitute(const std::vector<CString>& pattern,
                                const std::vector<std::u16string>& bound) {
  std::vector<CString> parts;
  size_t next = 0;
  for (const CString& part : pattern) {
    std::u16string text;
    for (char16_t c : part.View())
      text += c == u'*' ? bound[next++] : std::u16string(1, c);
    parts.push_back(CString(text));
  }
  return parts;
}

// Climbs from the object to its topmost parent, putting each name in front, so the result reads
// database first as the parts of a NameMap do. Null gives an empty path.
std::vector<CString> PathOf(const ARpObject* object) {
  std::vector<CString> parts;
  for (const ARpObject* o = object; o; o = o->GetParent())
    parts.insert(parts.begin(), o->GetName());
  return parts;
}

std::string Quoted(const std::vector<CString>& parts) {
  std::vector<std::string> utf8;
  for (const CString& part : parts)
    utf8.push_back(part.ToUtf8());
  return ReportName::FromParts(std::move(utf8)).m_text;
}

// What the sources read: the tables of their join graphs, and the objects
// their mappings and filters reference (as the wizard counts them).
struct Used {
  // Tables and other objects are kept apart because Uses asks a different question of each: a
  // table must be a node of some join graph, and a column must be referenced by an expression.
  std::set<VoidID> m_tables;
  std::set<VoidID> m_objects;

  explicit Used(const ACRepository& repository) {
    auto add = [&](const Expr& expr) {
      // Only object tokens carry the ID of something referenced; other tokens are passed over.
      for (const Token& t : expr.GetTokens())
        if (t.GetKind() == TokenKind::Object)
          m_objects.insert(t.GetObjectID());
    };
    for (const Ref<ARpObject>& object : repository.GetAllObjects()) {
      // The type check is what makes the static_cast below valid, so it has to come first.
      if (!object || object->GetID().GetTypeID() != TypeCode::LogicalTableSource)
        continue;
      const auto* source = static_cast<const ALogicalTableSource*>(object.Get());
      const SourceDefinition& definition = source->PeekSourceDefinition();
      for (const GraphNode& node : definition.GetJoinGraph().GetNodes())
        m_tables.insert(node.GetNodeID());
      for (const ColumnMapping& mapping : definition.GetColumnMappings())
        add(mapping.second);
      add(definition.GetFilter());
    }
  }
  bool Uses(const ARpObject& object) const {
    // A table whose columns are referenced but which is in no join graph counts as not used.
    const VoidID id = object.GetID();
    return TypeCode::IsTable(id.GetTypeID()) ? m_tables.contains(id) : m_objects.contains(id);
  }
};

// One replacement the maps ask for, before ordering.
struct Move {
  const ARpObject* m_old = nullptr;
  const ARpObject* m_new = nullptr;
  std::string m_map;
  bool m_table = false;
  // Old column name and new column name, filled in when a column map is folded into this table
  // move.
  std::vector<std::pair<CString, CString>> m_pairs;
  // Set on the two halves of a move routed through a spare.
  const Move* m_firstHalf = nullptr;
  // Marks the half OLD -> SPARE. The half SPARE -> NEW has m_firstHalf pointing at it instead.
  bool m_toSpare = false;
};

bool IsTable(const ARpObject* object) {
  return TypeCode::IsTable(object->GetID().GetTypeID());
}

// Whether `later` must run after `earlier`: `earlier` replaces what `later`
// gives sources (the object itself, or a column of a table), so running it
// after would move on the sources `later` just moved.
bool MustFollow(const Move& later, const Move& earlier) {
  if (later.m_firstHalf == &earlier)
    return true; // the spare's sources go on to the new object last
  // The first half gives the spare and the second takes it, so the general rule below would also
  // make the first wait for the second, and the two would form a cycle.
  if (earlier.m_firstHalf == &later)
    return false;
  const ARpObject* gives = later.m_new;
  const ARpObject* takes = earlier.m_old;
  // With A -> B and B -> C, the move to B must follow: run first, it would put A's sources on B,
  // and B -> C would carry them on to C. The other two cases are the same clash between a table on
  // one side and one of its columns on the other.
  return gives == takes || (earlier.m_table && gives->GetParent() == takes) ||
         (later.m_table && takes->GetParent() == gives);
}

} // namespace

// Splits at the first `=` outside quotes, so `"a=b".s.t=x.s.t` is cut at the second one. A doubled
// quote flips the state twice and leaves it as it was.
NameMap ParseNameMap(std::string_view text, std::string origin) {
  bool quoted = false;
  size_t eq = std::string_view::npos;
  for (size_t i = 0; i < text.size() && eq == std::string_view::npos; ++i) {
    if (text[i] == '"')
      quoted = !quoted;
    else if (text[i] == '=' && !quoted)
      eq = i;
  }
  const std::string prefix = origin + ": ";
  if (eq == std::string_view::npos)
    throw UsageError(prefix + "takes OLD=NEW, not '" + std::string(text) + "'");
  NameMap map;
  map.m_text = std::string(text);
  // `origin` is moved from here, so the code below takes it from `map` or from `prefix`, which was
  // copied out earlier.
  map.m_origin = std::move(origin);
  map.m_old = ParseQualifiedName(text.substr(0, eq), map.m_origin);
  map.m_new = ParseQualifiedName(text.substr(eq + 1), map.m_origin);
  // MakePlan tells tables from columns by this count alone: three parts mean a table, otherwise it
  // takes a column.
  if (map.m_old.size() != map.m_new.size() || (map.m_old.size() != 3 && map.m_old.size() != 4))
    throw UsageError(prefix + "'" + map.m_text +
                     "': OLD and NEW are both tables (database.schema.table) or both columns "
                     "(database.schema.table.column)");
  // The totals are compared, not the stars of each part, so `db.*.T=db.S.*` passes with one on
  // each side, while `db.s.A_*_*=db.s.B_*` is refused with two against one.
  if (Stars(map.m_old) != Stars(map.m_new))
    throw UsageError(prefix + "'" + map.m_text +
                     "': NEW has as many * as OLD, each standing for the text OLD's matched");
  return map;
}

std::vector<NameMap> ReadNameMaps(const std::string& path) {
  std::vector<NameMap> maps;
  for (const ListedName& line : ReadListLines(path, false)) {
    std::string entry = line.m_text;
    // OLD<TAB>NEW, the columns of a spreadsheet's export.
    const size_t tab = entry.find('\t');
    // A line without a tab is taken as OLD=NEW unchanged.
    if (tab != std::string::npos) {
      const size_t second = entry.find_first_not_of(" \t", tab);
      // Blanks on both sides of the tab are dropped and an `=` put in their place, so both
      // spellings go through the one parser. Messages then show the joined form.
      entry = entry.substr(0, entry.find_last_not_of(" \t", tab) + 1) + "=" + entry.substr(second);
    }
    const std::string origin = InputName(path) + ":" + std::to_string(line.m_line);
    try {
      maps.push_back(ParseNameMap(entry, origin));
    } catch (const UsageError& e) {
      // The fault lies in the file and not on the command line, hence the other error type. The
      // message already begins with the file and line, from `origin`.
      throw InputError(e.what());
    }
  }
  // A file of nothing but blanks and comments is refused here, before it can lead to an empty
  // plan.
  if (maps.empty())
    throw InputError(InputName(path) + ": holds no map");
  return maps;
}

namespace {

std::string Lower(const CString& name) {
  std::string text = name.ToUtf8();
  // The cast to unsigned char matters for names beyond ASCII: tolower is undefined for the
  // negative values a plain char may give.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A likely partner among `free` for the old column `old`: the one new column
// whose name holds the old name (AMOUNT, TOTAL_AMOUNT) or begins and ends as
// it does (CUST_ID, CUSTOMER_ID); none when there are several or none.
const ARpObject* Guess(const ARpObject& old, const ObjectVector& free) {
  const std::string name = Lower(old.GetName());
  // For `cust_id` the head is `cust` and the tail `id`, which `customer_id` fits. A name without
  // an underscore is its own head, and the test below then leaves out the begins-and-ends rule.
  const std::string head = name.substr(0, name.find('_'));
  const std::string tail = name.substr(name.rfind('_') + 1);
  const ARpObject* found = nullptr;
  for (const Ref<ARpObject>& column : free) {
    const std::string other = Lower(column->GetName());
    const bool like = other.find(name) != std::string::npos ||
                      (head != name && other.starts_with(head) && other.ends_with(tail));
    if (!like)
      continue;
    // A second candidate makes the guess ambiguous, so the search gives up and does not favour the
    // first.
    if (found)
      return nullptr;
    found = column.Get();
  }
  return found;
}

// The old columns of a table move that apply would find without a partner,
// pairing as the wizard does: a single column to a single column, else the
// move's pairs, then by name regardless of case.
UnpairedColumns Unpaired(const Move& move, const Used& used) {
  // The casts hold because MakePlan calls this for table moves only, whose two ends it has checked
  // to be tables.
  const auto* oldTable = static_cast<const ATable*>(move.m_old);
  const auto* newTable = static_cast<const ATable*>(move.m_new);
  const ObjectVector oldColumns(oldTable->GetColumns().begin(), oldTable->GetColumns().end());
  ObjectVector free(newTable->GetColumns().begin(), newTable->GetColumns().end());
  ObjectVector inUse;
  // Columns that no source reads need no partner and are left out.
  for (const Ref<ARpObject>& column : oldColumns)
    if (used.Uses(*column))
      inUse.push_back(column);
  UnpairedColumns out;
  // One used column and one new column pair up whatever their names. An empty m_columns tells the
  // caller that nothing is missing.
  if (inUse.size() == 1 && free.size() == 1)
    return out;
  ObjectVector unpaired;
  for (const Ref<ARpObject>& column : inUse) {
    // Claims a new column by taking it out of `free`, so that it cannot partner two old ones. What
    // is left in `free` at the end is what Guess may propose.
    auto taken = [&](const CString& name) {
      auto it = std::find_if(free.begin(), free.end(), [&](const Ref<ARpObject>& c) {
        return BaseStringUtil::IsCaseInsensitiveMatch(c->GetName(), name);
      });
      if (it == free.end())
        return false;
      free.erase(it);
      return true;
    };
    auto pair = std::find_if(move.m_pairs.begin(), move.m_pairs.end(),
                             [&](const auto& p) { return p.first == column->GetName(); });
    // An explicit pair replaces pairing by name: when its partner cannot be claimed, the column
    // counts as unpaired even if one of its own name is free.
    if (!(pair != move.m_pairs.end() ? taken(pair->second) : taken(column->GetName())))
      unpaired.push_back(column);
  }
  if (unpaired.empty())
    return out;
  const std::string oldName = PlainQualifiedName(PathOf(move.m_old));
  const std::string newName = PlainQualifiedName(PathOf(move.m_new));
  out.m_step = oldName + " -> " + newName;
  for (const Ref<ARpObject>& column : unpaired) {
    // Guess leaves `free` alone, so two columns can be offered the same partner. These are
    // proposals for the user and do not enter the plan.
    const ARpObject* guess = Guess(*column, free);
    out.m_columns.push_back(column->GetName().ToUtf8());
    out.m_suggestions.push_back("--map " + PlainQualifiedName(PathOf(column.Get())) + "=" +
                                (guess ? PlainQualifiedName(PathOf(guess)) : newName + ".?"));
  }
  return out;
}

} // namespace

MadePlan MakePlan(const ACRepository& repository, const std::vector<NameMap>& maps,
                  const std::vector<NameMap>& via) {
  MadePlan made;
  // Taken once, from the repository as it stands before any step. Whether something is used is
  // judged by that state throughout, not by what earlier steps would leave.
  const Used used(repository);
  // Held by pointer because byOld and m_firstHalf keep addresses of moves, which must survive the
  // growing and inserting below.
  std::vector<std::unique_ptr<Move>> moves;
  std::map<const ARpObject*, Move*> byOld;

  for (const NameMap& map : maps) {
    const bool tables = map.m_old.size() == 3;
    const char* kind = tables ? "physical table" : "physical column";
    const std::string label = map.m_origin + " " + map.m_text;
    auto ofKind = [&](const ARpObject* o) {
      return o && (tables ? TypeCode::IsTable(o->GetID().GetTypeID())
                          : TypeCode::IsColumn(o->GetID().GetTypeID()));
    };
    // (old object, the partner's name) for each object OLD matches.
    std::vector<std::pair<const ARpObject*, std::vector<CString>>> matched;
    // A name without stars is looked up directly. Nearest names are offered only when nothing has
    // that name, not when the object found is of the wrong kind.
    if (Stars(map.m_old) == 0) {
      const ARpObject* object = repository.FindByPath(map.m_old);
      if (!ofKind(object)) {
        const std::string hint =
            object ? "" : NearestNamesHint(repository, map.m_old, NameScope::PhysicalOnly);
        throw PlanMakingError(label + ": " + Quoted(map.m_old) + " names no " + kind +
                              (hint.empty() ? "" : "; " + hint));
      }
      matched.emplace_back(object, map.m_new);
    } else {
      std::vector<std::u16string> bound;
      for (const Ref<ARpObject>& object : repository.GetAllObjects()) {
        if (!ofKind(object.Get()))
          continue;
        const std::vector<CString> path = PathOf(object.Get());
        // The partner's name is worked out for each object from its own texts: `dw.s.F_*=dw.s.G_*`
        // on `F_SALES` looks for `G_SALES`.
        if (Match(map.m_old, path, bound))
          matched.emplace_back(object.Get(), Substitute(map.m_new, bound));
      }
      if (matched.empty())
        throw PlanMakingError(label + ": " + Quoted(map.m_old) + " matches no " + kind);
    }
    for (const auto& [object, partnerName] : matched) {
      const ARpObject* partner = repository.FindByPath(partnerName);
      auto unmatched = [&](std::string reason) {
        made.m_unmatched.push_back(
            {ReportName::Of(object), Quoted(partnerName), std::move(reason), map.m_text});
      };
      // A missing or unsuitable partner is recorded and does not stop the plan, whereas an OLD
      // that finds nothing throws above.
      if (!ofKind(partner)) {
        unmatched(partner ? "its partner is not a " + std::string(kind)
                          : "its partner does not exist");
        continue;
      }
      if (partner == object) {
        unmatched("it is its own partner");
        continue;
      }
      if (!used.Uses(*object)) {
        unmatched("no source uses it: nothing to replace");
        continue;
      }
      // Two maps may reach the same old object. If they agree, the first stands and the second is
      // dropped; if not, there is no telling which was meant, so no plan is made.
      if (auto it = byOld.find(object); it != byOld.end()) {
        if (it->second->m_new == partner)
          continue;
        throw PlanMakingError(label + ": " + ReportName::Of(object).m_text + " is mapped to " +
                              ReportName::Of(it->second->m_new).m_text + " (" + it->second->m_map +
                              ") and to " + ReportName::Of(partner).m_text);
      }
      auto move = std::make_unique<Move>();
      move->m_old = object;
      move->m_new = partner;
      move->m_map = map.m_text;
      move->m_table = tables;
      // The address must be taken before the pointer is moved into `moves` on the next line.
      byOld.emplace(object, move.get());
      moves.push_back(std::move(move));
    }
  }

  // A column map between two mapped tables is a pair of that table's step.
  std::vector<std::unique_ptr<Move>> kept;
  for (std::unique_ptr<Move>& move : moves) {
    if (!move->m_table) {
      // A -> B with A.X -> B.Y becomes one step with the pair X, Y. If the table goes anywhere but
      // to the new column's table, the column move stays a step of its own.
      auto table = byOld.find(move->m_old->GetParent());
      if (table != byOld.end() && table->second->m_new == move->m_new->GetParent()) {
        table->second->m_pairs.emplace_back(move->m_old->GetName(), move->m_new->GetName());
        continue;
      }
    }
    kept.push_back(std::move(move));
  }
  // Frees the moves that were folded into pairs. byOld still holds their addresses, so it must not
  // be read from here on.
  moves = std::move(kept);

  // Routing through a spare: OLD -> SPARE first, SPARE -> NEW last.
  for (const NameMap& route : via) {
    const std::string label = route.m_origin + " " + route.m_text;
    const ARpObject* old = repository.FindByPath(route.m_old);
    // The half that leads to a spare is passed over, so a second route for the same OLD ends in
    // the error below.
    auto it = std::find_if(moves.begin(), moves.end(),
                           [&](const auto& m) { return m->m_old == old && !m->m_toSpare; });
    if (!old || it == moves.end())
      throw PlanMakingError(label + ": " + Quoted(route.m_old) + " is the old object of no map");
    const ARpObject* spare = repository.FindByPath(route.m_new);
    // Refers to the move itself and not to its slot in `moves`, so it stays valid across the
    // insert.
    Move& second = **it;
    if (!spare ||
        (second.m_table ? !IsTable(spare) : !TypeCode::IsColumn(spare->GetID().GetTypeID())))
      throw PlanMakingError(label + ": " + Quoted(route.m_new) + " names no " +
                            (second.m_table ? "physical table" : "physical column"));
    if (used.Uses(*spare))
      throw PlanMakingError(label + ": the spare " + ReportName::Of(spare).m_text +
                            " is used by sources, which would move along; give one no source "
                            "uses");
    // The spare's columns are its own: pairs of the old table's columns
    // would name nothing there.
    if (!second.m_pairs.empty())
      throw PlanMakingError(label + ": " + ReportName::Of(second.m_old).m_text +
                            " has column pairs, which a route through a spare cannot take");
    auto first = std::make_unique<Move>();
    first->m_old = second.m_old;
    first->m_new = spare;
    first->m_map = route.m_text;
    first->m_table = second.m_table;
    first->m_toSpare = true;
    // The existing move becomes the second half and keeps its partner. A -> B by way of S turns
    // into A -> S, inserted just before it, and S -> B.
    second.m_old = spare;
    second.m_firstHalf = first.get();
    moves.insert(it, std::move(first));
  }

  // Ordered so that no step moves on what an earlier one gave sources: a
  // step runs after every step that replaces what it gives. Among the steps
  // free to run, the one given first goes first.
  const size_t n = moves.size();
  std::vector<std::vector<size_t>> before(n); // before[i]: the steps i follows
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (i != j && MustFollow(*moves[i], *moves[j]))
        before[i].push_back(j);
  std::vector<size_t> order;
  std::vector<bool> placed(n, false);
  // Places one step a round and scans again from the start, which favours the earliest given. A ->
  // B, B -> C, C -> D come out as C -> D, B -> C, A -> B.
  while (order.size() < n) {
    size_t next = n;
    for (size_t i = 0; i < n && next == n; ++i) {
      if (placed[i])
        continue;
      bool ready = true;
      for (size_t j : before[i])
        ready = ready && placed[j];
      if (ready)
        next = i;
    }
    if (next == n) {
      // Every step left waits on another: walk back until a step repeats.
      size_t at = 0;
      // Stops within range, since fewer than n steps are placed.
      while (placed[at])
        ++at;
      std::vector<size_t> walk;
      std::vector<size_t> seenAt(n, SIZE_MAX);
      // A step left over has an unplaced one before it, or it would have been ready. The walk can
      // thus go on until it meets a step again, after n moves at the latest.
      while (seenAt[at] == SIZE_MAX) {
        seenAt[at] = walk.size();
        walk.push_back(at);
        for (size_t j : before[at])
          if (!placed[j]) {
            at = j;
            break;
          }
      }
      std::string cycle;
      // Begins where the repeated step was first seen, leaving out the steps that merely lead into
      // the cycle: a walk 0, 1, 2 that returns to 1 reports 1 and 2.
      for (size_t k = seenAt[at]; k < walk.size(); ++k)
        cycle += (cycle.empty() ? "" : ", ") + ReportName::Of(moves[walk[k]]->m_old).m_text +
                 " -> " + ReportName::Of(moves[walk[k]]->m_new).m_text;
      throw PlanMakingError("the maps form a cycle: " + cycle +
                            "; one replacement at a time cannot give each its partner. Route one "
                            "of them through a spare that no source uses with --via OLD=SPARE "
                            "(its sources move to SPARE first and on to NEW last)");
    }
    placed[next] = true;
    order.push_back(next);
  }

  for (size_t i : order) {
    const Move& move = *moves[i];
    // Columns without a partner are reported beside the plan, and the step is still written.
    if (move.m_table)
      if (UnpairedColumns unpaired = Unpaired(move, used); !unpaired.m_columns.empty())
        made.m_unpaired.push_back(std::move(unpaired));
    PlanStep step;
    ReplaceRequest& r = step.m_request;
    r.m_mode = move.m_table ? TableMode : ColumnMode;
    const std::vector<CString> oldPath = PathOf(move.m_old), newPath = PathOf(move.m_new);
    // Both text and parts come from the object found, not from the map, so expanded stars and the
    // spare appear under their real names.
    r.m_old = {PlainQualifiedName(oldPath), oldPath};
    r.m_new = {PlainQualifiedName(newPath), newPath};
    r.m_pairs = move.m_pairs;
    made.m_plan.m_steps.push_back(std::move(step));
  }
  return made;
}

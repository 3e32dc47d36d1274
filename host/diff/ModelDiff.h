#ifndef HOST_DIFF_MODELDIFF_H
#define HOST_DIFF_MODELDIFF_H

// The difference between two repositories as models: objects are matched by
// qualified name, whatever their IDs or the layout of the files they came
// from. Reads both repositories and edits neither.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ACRepository;

/// What an added, removed or changed object is, for grouping and counting.
enum class DiffKind : uint8_t {
  Database,
  Schema,
  Table, ///< a physical table of any of the four table kinds
  Column,
  Join,
  BusinessModel,
  LogicalTable,
  LogicalColumn,
  Source,
};
inline constexpr size_t kDiffKindCount = 9;

/// "table", "logical column", ...; the plural with `plural`.
const char* DiffKindName(DiffKind kind, bool plural = false);

/// A qualified name's parts (UTF-8), from the top-level object down.
using DiffName = std::vector<std::string>;

/// A text that may be absent: a logical column without a definition, a
/// mapping that one side does not have.
struct DiffText {
  bool m_present = false;
  std::string m_text;
  friend bool operator==(const DiffText&, const DiffText&) = default;
};

/// An object one side has and the other has not. Only the topmost such
/// object is listed: a table added comes without its columns.
struct DiffObject {
  DiffKind m_kind = DiffKind::Database;
  DiffName m_name; ///< a join's "from" column
  DiffName m_to;   ///< a join's "to" column; empty for other kinds
  /// A table's kind ("table", "alias", "view", "select"); a column's kind
  /// and data type ("column INTEGER"; "column" for one without a type).
  std::string m_detail;
  friend bool operator==(const DiffObject&, const DiffObject&) = default;
};

/// One field of a physical table or column that differs.
struct DiffField {
  std::string m_field; ///< "kind" or "type"
  std::string m_before;
  std::string m_after;
  friend bool operator==(const DiffField&, const DiffField&) = default;
};

/// A physical table or column both sides have, whose fields differ.
struct DiffChange {
  DiffKind m_kind = DiffKind::Table;
  DiffName m_name;
  std::vector<DiffField> m_fields;
  friend bool operator==(const DiffChange&, const DiffChange&) = default;
};

/// A mapping of a changed source, matched by its logical column.
struct DiffMapping {
  DiffName m_column;
  DiffText m_before;
  DiffText m_after;
  friend bool operator==(const DiffMapping&, const DiffMapping&) = default;
};

/// A source both sides have whose mappings, filter or tables differ: every
/// mapping of either side (the before side's order, then the mappings only
/// the after side has), the filter and the join graph's tables.
struct DiffSource {
  DiffName m_source;
  std::vector<DiffMapping> m_mappings;
  std::string m_filterBefore; ///< "" for none
  std::string m_filterAfter;
  std::vector<DiffName> m_tablesBefore; ///< in graph order
  std::vector<DiffName> m_tablesAfter;
  friend bool operator==(const DiffSource&, const DiffSource&) = default;
};

/// A logical column both sides have whose data type differs; absent for no
/// column definition.
struct DiffDataType {
  DiffName m_column;
  DiffText m_before;
  DiffText m_after;
  friend bool operator==(const DiffDataType&, const DiffDataType&) = default;
};

/// Everything that differs, each list in the order of the after side's
/// document (removed objects in the before side's), grouped by kind where
/// kinds mix.
struct ModelDiff {
  std::vector<DiffObject> m_added;
  std::vector<DiffObject> m_removed;
  std::vector<DiffChange> m_changed; ///< physical tables and columns
  std::vector<DiffSource> m_sources;
  std::vector<DiffDataType> m_dataTypes;

  bool IsEmpty() const {
    return m_added.empty() && m_removed.empty() && m_changed.empty() && m_sources.empty() &&
           m_dataTypes.empty();
  }
};

/// Compares `before` with `after`. Children are matched by exact name
/// within their parent, joins by the names of their two columns, a source's
/// mappings by their logical column. What a file's layout alone decides
/// (indentation, the order of an object's fields) is not in a model and so
/// never differs; nor is the order of siblings or of a source's mappings.
/// Expressions are compared token by token through the matching, and
/// printed only for what differs.
ModelDiff CompareModels(const ACRepository& before, const ACRepository& after);

#endif

#ifndef HOST_MODEL_PHYSICAL_H
#define HOST_MODEL_PHYSICAL_H

// The physical layer: databases, schemas, tables, columns and the joins
// between columns of two tables.

#include "host/model/ARpObject.h"
#include "host/model/BinaryRelIter.h"

#include <span>

class ACRepository;
class ASchema;
class ATable;
class AColumn;
class APhysicalJoin;

class ADatabase : public ARpObject {
public:
  BinaryRelIter<ASchema> GetSchemas() const { return BinaryRelIter<ASchema>(m_schemas); }

private:
  friend class ACRepository;
  ADatabase(VoidID id, std::u16string_view name) : ARpObject(id, name, nullptr) {}
  std::vector<Ref<ASchema>> m_schemas;
};

class ASchema : public ARpObject {
public:
  BinaryRelIter<ATable> GetTables() const { return BinaryRelIter<ATable>(m_tables); }

private:
  friend class ACRepository;
  ASchema(VoidID id, std::u16string_view name, ADatabase* parent) : ARpObject(id, name, parent) {}
  std::vector<Ref<ATable>> m_tables;
};

/// A physical table of one of the four table kinds (TypeCode::IsTable).
class ATable : public ARpObject {
public:
  Ref<ASchema> GetSchema() const;
  /// The table's columns in their defined order.
  BinaryRelIter<AColumn> GetColumns() const { return BinaryRelIter<AColumn>(m_columns); }
  /// Every join with an end in this table, in creation order (a join between
  /// two columns of this table once).
  std::span<const Ref<APhysicalJoin>> GetJoins() const { return m_joins; }

private:
  friend class ACRepository;
  ATable(VoidID id, std::u16string_view name, ASchema* parent) : ARpObject(id, name, parent) {}
  std::vector<Ref<AColumn>> m_columns;
  std::vector<Ref<APhysicalJoin>> m_joins;
};

/// A physical column of one of the three column kinds (TypeCode::IsColumn).
class AColumn : public ARpObject {
public:
  Ref<ATable> GetTable() const;
  /// The column's data type as written, e.g. "VARCHAR(10)".
  const CString& GetDataType() const { return *m_dataType; }
  void SetDataType(CString type);
  /// How many times any column's data type was set, in the whole process
  /// (ACRepository::GetEditCount).
  static uint64_t DataTypeEdits();
  /// The one stored copy of a data type text, shared by every column that
  /// has it; safe from any thread.
  static const CString* InternDataType(CString type);

private:
  friend class ACRepository;
  AColumn(VoidID id, std::u16string_view name, ATable* parent, CString dataType);
  AColumn(VoidID id, std::u16string_view name, ATable* parent, const CString* dataType)
      : ARpObject(id, name, parent), m_dataType(dataType) {}
  // Data types repeat across columns, so each distinct text is stored once
  // for the whole process and columns point at it.
  const CString* m_dataType;
};

/// A join between a column of one table and a column of another. Joins have
/// no name of their own and no parent.
class APhysicalJoin : public ARpObject {
public:
  const Ref<AColumn>& GetFromColumn() const { return m_from; }
  const Ref<AColumn>& GetToColumn() const { return m_to; }

private:
  friend class ACRepository;
  APhysicalJoin(VoidID id, Ref<AColumn> from, Ref<AColumn> to)
      : ARpObject(id, {}, nullptr), m_from(std::move(from)), m_to(std::move(to)) {}
  Ref<AColumn> m_from;
  Ref<AColumn> m_to;
};

#endif

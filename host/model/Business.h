#ifndef HOST_MODEL_BUSINESS_H
#define HOST_MODEL_BUSINESS_H

// The business model: logical tables with logical columns (attributes), their
// definitions, and the logical table sources that feed them.

#include "host/model/ARpObject.h"
#include "host/model/BinaryRelIter.h"
#include "host/model/SourceDefinition.h"

class ACRepository;
class ALogicalTable;
class AAttribute;
class AAttributeDefn;
class ALogicalTableSource;

class ABusinessModel : public ARpObject {
public:
  BinaryRelIter<ALogicalTable> GetLogicalTables() const {
    return BinaryRelIter<ALogicalTable>(m_tables);
  }

private:
  friend class ACRepository;
  ABusinessModel(VoidID id, std::u16string_view name) : ARpObject(id, name, nullptr) {}
  std::vector<Ref<ALogicalTable>> m_tables;
};

class ALogicalTable : public ARpObject {
public:
  /// The logical columns, in their defined order.
  BinaryRelIter<AAttribute> GetAttributes() const {
    return BinaryRelIter<AAttribute>(m_attributes);
  }
  BinaryRelIter<ALogicalTableSource> GetSources() const {
    return BinaryRelIter<ALogicalTableSource>(m_sources);
  }
  /// Whether a source's definition, or a logical column's definition (its
  /// data type, its binding), was set since the repository was read
  /// (ACRepository::ForgetLogicalTableEdits).
  bool IsEdited() const { return m_edited.load(std::memory_order_relaxed); }
  /// Marks the table edited (done by the editing operations).
  void MarkEdited() const { m_edited.store(true, std::memory_order_relaxed); }

private:
  friend class ACRepository;
  ALogicalTable(VoidID id, std::u16string_view name, ABusinessModel* parent)
      : ARpObject(id, name, parent) {}
  std::vector<Ref<AAttribute>> m_attributes;
  std::vector<Ref<ALogicalTableSource>> m_sources;
  mutable std::atomic<bool> m_edited{false};
};

/// A logical column. Its data type lives in its definition, if it has one.
class AAttribute : public ARpObject {
public:
  Ref<ALogicalTable> GetLogicalTable() const;

private:
  friend class ACRepository;
  friend class AAttributeDefn;
  AAttribute(VoidID id, std::u16string_view name, ALogicalTable* parent)
      : ARpObject(id, name, parent) {}
  AAttributeDefn* m_defn = nullptr; // owned by the repository
};

/// The definition of a logical column: its data type expression.
class AAttributeDefn : public ARpObject {
public:
  /// The definition bound to `attribute`, or null when it has none.
  static Ref<AAttributeDefn> GetAttributeDefn(const Ref<AAttribute>& attribute);
  /// Binds this definition to `attribute` (and unbinds it from any other).
  void SetAttribute(const Ref<AAttribute>& attribute);
  Ref<AAttribute> GetAttribute() const;
  const Expr& GetDataTypeExpr() const { return m_dataType; }
  void SetDataTypeExpr(const Expr& type);

private:
  friend class ACRepository;
  explicit AAttributeDefn(VoidID id) : ARpObject(id, {}, nullptr) {}
  void Unbind();
  Expr m_dataType;
  AAttribute* m_attribute = nullptr; // the bound column, owned by the repository
};

/// A logical table source: maps a logical table's columns to expressions over
/// physical columns, filters them and names its physical tables through a join
/// graph.
class ALogicalTableSource : public ARpObject {
public:
  using SourceDefinition = ::SourceDefinition;

  /// Copies the definition into `out`.
  void GetSourceDefinition(SourceDefinition& out) const;
  void SetSourceDefinition(const SourceDefinition& definition);
  void SetSourceDefinition(SourceDefinition&& definition);
  /// The definition itself, for readers that need no copy (join logic,
  /// saving); unlike GetSourceDefinition it is not an interceptable host call.
  const SourceDefinition& PeekSourceDefinition() const { return m_definition; }
  Ref<ALogicalTable> GetLogicalTable() const;

private:
  friend class ACRepository;
  ALogicalTableSource(VoidID id, std::u16string_view name, ALogicalTable* parent)
      : ARpObject(id, name, parent) {}
  SourceDefinition m_definition;
};

#endif

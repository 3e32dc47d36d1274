#ifndef HOST_MODEL_PARALLELBUILDER_H
#define HOST_MODEL_PARALLELBUILDER_H

// Building a repository on several threads at once: for the repository
// reader alone, so that the repository's own header carries none of it.

#include "host/model/ACRepository.h"
#include "host/model/ObjectArena.h"

#include <cstddef>
#include <cstdint>

/// Makes objects with given numbers, on one thread, for a loader that knows
/// each object's number beforehand (its place in the file). Columns, logical columns,
/// definitions and sources are added to their parents at once, so a parent and its children
/// must come from one builder; their names are checked against their siblings' as they are made
/// (a duplicate throws ErrorMessage). Other objects are listed by ListBuilt, and their names
/// are checked and made findable by IndexNames.
class ACRepository::ParallelBuilder {
public:
  /// The build. Begin makes room for objects numbered up to `capacity` in an
  /// empty repository (Grow for more, while no builder is at work); each
  /// thread then builds through a ParallelBuilder of its own. ListBuilt,
  /// with no builder at work, checks that numbers `first` to `last` were all
  /// made (ErrorMessage if not) and lists them in ID order: databases and
  /// models, schemas in their databases, tables in their schemas, logical
  /// tables in their models, joins in the repository and their tables.
  /// IndexNames, with no builder at work, makes the names of the databases,
  /// schemas, tables, business models and logical tables made so far
  /// findable (FindChild, FindPhysical, FindByPath), and throws ErrorMessage
  /// when two siblings have one name; a loader calls it before it looks any
  /// of those up. End checks that nothing was made beyond `count`, the
  /// number of objects in all, indexes the names not yet indexed, and ends
  /// the build.
  static void Begin(ACRepository& repository, size_t capacity);
  static void Grow(ACRepository& repository, size_t capacity);
  static void ListBuilt(ACRepository& repository, size_t first, size_t last);
  static void IndexNames(ACRepository& repository);
  static void End(ACRepository& repository, size_t count);

  explicit ParallelBuilder(ACRepository& repository);
  /// Hands the memory of the objects made to the repository.
  ~ParallelBuilder();
  ParallelBuilder(const ParallelBuilder&) = delete;
  ParallelBuilder& operator=(const ParallelBuilder&) = delete;

  ADatabase* AddDatabase(uint32_t number, const CString& name);
  ASchema* AddSchema(uint32_t number, ADatabase* database, const CString& name);
  ATable* AddTable(uint32_t number, ASchema* schema, const CString& name, uint32_t typeCode);
  /// `dataType` from AColumn::InternDataType.
  AColumn* AddColumn(uint32_t number, ATable* table, const CString& name, const CString* dataType,
                     uint32_t typeCode);
  APhysicalJoin* AddJoin(uint32_t number, AColumn* from, AColumn* to);
  ABusinessModel* AddBusinessModel(uint32_t number, const CString& name);
  ALogicalTable* AddLogicalTable(uint32_t number, ABusinessModel* model, const CString& name);
  AAttribute* AddAttribute(uint32_t number, ALogicalTable* table, const CString& name);
  AAttributeDefn* AddDefinition(uint32_t number, AAttribute* attribute);
  ALogicalTableSource* AddSource(uint32_t number, ALogicalTable* table, const CString& name);

private:
  // Makes a named object, or one without (`name` null).
  template <class T, class... Args>
  T* Make(uint32_t number, uint32_t typeCode, const CString* name, Args&&... args);
  ACRepository& m_repository;
  ObjectArena m_arena;
  struct Names;
  friend struct Index;
  Names* m_names; // the names made, for IndexNames
};

#endif

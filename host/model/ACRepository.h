#ifndef HOST_MODEL_ACREPOSITORY_H
#define HOST_MODEL_ACREPOSITORY_H

#include "host/model/ARpGateway.h"
#include "host/model/Business.h"
#include "host/model/ObjectArena.h"
#include "host/model/Physical.h"
#include "host/model/RepositoryOrigin.h"
#include "host/model/TypeCodes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <vector>

/// A repository: owns every object, hands them out by ID through its gateway,
/// builds them, and records which objects are checked out. IDs are numbered
/// from 1 in creation order, whatever the type.
class ACRepository {
public:
  /// Layers for GetTopLevelObjects.
  static constexpr int PhysicalLayer = 1;
  static constexpr int BusinessLayer = 2;

  ACRepository();
  ~ACRepository();
  ACRepository(const ACRepository&) = delete;
  ACRepository& operator=(const ACRepository&) = delete;

  /// The repository the host works on; null when none is open.
  static ACRepository* GetCurrentRepository();
  static void SetCurrentRepository(ACRepository* repository);

  ARpGateway* GetGateway() { return &m_gateway; }
  const ARpGateway* GetGateway() const { return &m_gateway; }

  /// Creates a free-standing object of `typeCode`; only definitions
  /// (TypeCode::AttributeDefn) can be made this way, others throw ErrorMessage.
  Ref<ARpObject> CreateObject(uint32_t typeCode);
  /// Appends the top-level objects of `layer` (databases, or business
  /// models), in creation order. `sorted` sorts them by name instead.
  void GetTopLevelObjects(int layer, ObjectVector& out, bool sorted) const;
  /// Opens the object's editor: tells the UI driver (NotifyEditorOpened with
  /// the qualified name) and calls the edit hook when one is set. Returns
  /// false only for a null object.
  bool EditObject(const Ref<ARpObject>& object, int, int, int, int);
  using EditHook = std::function<void(const Ref<ARpObject>&)>;
  void SetEditHook(EditHook hook) { m_editHook = std::move(hook); }
  const EditHook& GetEditHook() const { return m_editHook; }

  void CheckOut(const Ref<ARpObject>& object);
  bool IsCheckedOut(const Ref<ARpObject>& object) const;
  const std::set<VoidID>& GetCheckedOut() const { return m_checkedOut; }

  // Building (loader, fixtures). Names must be unique among siblings; a
  // duplicate throws ErrorMessage.
  Ref<ADatabase> AddDatabase(const CString& name);
  Ref<ASchema> AddSchema(const Ref<ADatabase>& database, const CString& name);
  Ref<ATable> AddTable(const Ref<ASchema>& schema, const CString& name,
                       uint32_t typeCode = TypeCode::Table);
  Ref<AColumn> AddColumn(const Ref<ATable>& table, const CString& name, CString dataType,
                         uint32_t typeCode = TypeCode::Column);
  Ref<APhysicalJoin> AddJoin(const Ref<AColumn>& from, const Ref<AColumn>& to);
  Ref<ABusinessModel> AddBusinessModel(const CString& name);
  Ref<ALogicalTable> AddLogicalTable(const Ref<ABusinessModel>& model, const CString& name);
  Ref<AAttribute> AddAttribute(const Ref<ALogicalTable>& table, const CString& name);
  Ref<ALogicalTableSource> AddSource(const Ref<ALogicalTable>& table, const CString& name);

  /// The child of `parent` (null: a top-level object of either layer) named
  /// `name`, exactly; null when none.
  ARpObject* FindChild(const ARpObject* parent, const CString& name) const;
  /// The database named `name` (`parent` null) or the physical child of
  /// `parent` named so; null when none. For loaders: `parent` must be a
  /// physical object of this repository. Safe to call from several threads
  /// while nothing is built or renamed.
  ARpObject* FindPhysical(const ARpObject* parent, std::u16string_view name) const;
  /// The same for a name in UTF-8, found without widening it where the name
  /// is well-formed (what is not is read as CString::FromUtf8 reads it).
  ARpObject* FindPhysical(const ARpObject* parent, std::string_view utf8) const;
  /// The object a qualified name's parts name (database, schema, table,
  /// column; or model, logical table, logical column or source); null when none.
  ARpObject* FindByPath(std::span<const CString> parts) const;
  /// Renames a named object, keeping the name index current; a name taken by
  /// a sibling throws ErrorMessage and changes nothing.
  void Rename(const Ref<ARpObject>& object, const CString& name);

  /// Counts the edits that a save cannot tell by logical table: objects
  /// added, renamed, physical columns' data types set. Edits of sources and
  /// logical columns' definitions mark their logical table instead
  /// (ALogicalTable::IsEdited). Only grows.
  uint64_t GetEditCount() const;
  /// Clears every logical table's edit mark: for a loader, once the
  /// repository is what its file holds.
  void ForgetLogicalTableEdits();
  /// Where the repository was read from; null when nothing is known.
  RepositoryOrigin* GetOrigin() const { return m_origin.get(); }
  void SetOrigin(std::shared_ptr<RepositoryOrigin> origin) { m_origin = std::move(origin); }

  const std::vector<Ref<APhysicalJoin>>& GetJoins() const { return m_joins; }
  /// Every join that has an end in `table`.
  std::span<const Ref<APhysicalJoin>> GetJoinsOf(VoidID table) const;
  size_t GetObjectCount() const { return m_objects.size(); }
  /// Prepares room for `objects` objects in all, so that a loader that knows
  /// the count builds without regrowing the object table.
  void Reserve(size_t objects);
  /// All objects, indexed by VoidID number minus 1.
  const std::vector<Ref<ARpObject>>& GetAllObjects() const { return m_objects; }
  /// Appends the IDs of every object of `typeCode`, in ID order (the
  /// gateway's QueryIDs).
  void AppendIDsOfType(uint32_t typeCode, std::vector<VoidID>& out) const;
  /// How many objects of `typeCode` there are.
  size_t CountOfType(uint32_t typeCode) const;

  /// Builds on several threads at once, for loaders (host/model/ParallelBuilder.h).
  class ParallelBuilder;

private:
  struct Index;

  // Construct objects in the arena (defined where they are used).
  template <class T, class... Args> T* Make(Args&&... args);
  template <class T, class... Args>
  T* MakeNamed(VoidID id, std::u16string_view name, Args&&... args);
  template <class T, class... Args>
  static T* MakeNamedIn(ObjectArena& arena, VoidID id, std::u16string_view name, Args&&... args);
  VoidID NextID(uint32_t typeCode) const;
  void Register(ARpObject* object);
  void CheckNewName(const ARpObject* parent, uint32_t typeCode, const CString& name) const;
  void CheckOwned(const ARpObject* object, const char* role) const;

  ObjectArena m_arena;     // first, so that it outlives every handle below
  std::mutex m_arenaMutex; // for builders handing over their arenas
  ARpGateway m_gateway;
  std::vector<Ref<ARpObject>> m_objects;
  std::vector<Ref<ADatabase>> m_databases;
  std::vector<Ref<ABusinessModel>> m_models;
  std::vector<Ref<APhysicalJoin>> m_joins;
  std::set<VoidID> m_checkedOut;
  EditHook m_editHook;
  std::unique_ptr<Index> m_index;
  std::atomic<uint64_t> m_edits{0};
  std::shared_ptr<RepositoryOrigin> m_origin;
};

#endif

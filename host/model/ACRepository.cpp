#include "host/model/ACRepository.h"

#include "host/model/ChangeListener.h"
#include "host/model/ChildNames.h"
#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"
#include "host/model/LinearProbing.h"
#include "host/model/NameHash.h"
#include "host/model/ObjectPath.h"
#include "host/model/Parallel.h"
#include "host/model/ParallelBuilder.h"
#include "platform/UiDriver.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <type_traits>
#include <unordered_map>

namespace {

ACRepository* g_current = nullptr;

// Names are unique per scope: the children of one parent, or the top level.
// Two kinds of siblings keep separate name spaces: databases and business
// models at the top level, logical columns and sources in a logical table.
uint32_t SpaceOf(uint32_t typeCode) {
  return typeCode == TypeCode::BusinessModel || typeCode == TypeCode::LogicalTableSource ? 1 : 0;
}

uint32_t ScopeOf(const ARpObject* parent) {
  return parent ? parent->GetID().GetNumber() : 0;
}

bool IsNamedKind(uint32_t typeCode) {
  return typeCode != TypeCode::PhysicalJoin && typeCode != TypeCode::AttributeDefn;
}

// The key of the name index's table, from the hash of the name (HashName).
uint32_t HashKey(uint32_t scope, uint32_t space, uint32_t nameHash) {
  uint64_t h = nameHash;
  h ^= ((static_cast<uint64_t>(scope) << 1) | space) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

// Allocates large blocks on huge pages where the system allows: the name
// index is probed at random, and with small pages nearly every probe of a
// large repository's index would also miss the address translation cache.
template <class T> struct LargePageAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t(2) << 20;

  LargePageAllocator() = default;
  template <class U> LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage)
      return std::allocator<T>().allocate(n);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (!memory)
      throw std::bad_alloc();
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t n) {
    if (n * sizeof(T) < kHugePage)
      std::allocator<T>().deallocate(memory, n);
    else
      std::free(memory);
  }
  friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }
};

// Asks for huge pages behind the part of [memory, memory + bytes) that
// spans whole ones, before it is first touched: the object table is read at
// random while names are looked up.
void AdviseHugePages(void* memory, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(memory) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kHuge - 1);
  if (begin < end)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Names up to this many code units are kept behind their object.
constexpr size_t kMaxNameBehind = 256;

// How far ahead the passes over every object ask for the objects' memory.
constexpr size_t kAhead = 16;

ErrorMessage Error(const std::string& text) {
  return ErrorMessage(CString::FromUtf8(text));
}

CString TypeName(uint32_t typeCode) {
  return AObjectType::For(typeCode)->GetDisplayName();
}

// Whether two names are the same: the last characters first, where names
// of one list, often alike up to a number at their end, mostly differ.
bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && (a.empty() || a.back() == b.back()) && a == b;
}

// The error for a new child of `parent` (null: a top-level object) named
// `name`, which `existing` has.
ErrorMessage DuplicateName(const ARpObject* parent, std::u16string_view name,
                           const ARpObject& existing) {
  CString text = parent ? QuotedPathOf(*parent) : CString();
  text += parent ? u" already has a " : u"There is already a ";
  text += TypeName(existing.GetID().GetTypeID());
  text += u" named ";
  AppendQuoted(text, name);
  text += u".";
  return ErrorMessage(std::move(text));
}

} // namespace

// Constructs an unnamed object in the arena.
template <class T, class... Args> T* ACRepository::Make(Args&&... args) {
  void* memory = m_arena.Allocate(sizeof(T), alignof(T));
  try {
    return new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    ObjectArena::Free(memory);
    throw;
  }
}
// Constructs a named object in the arena with its name's text behind it in
// the same block, so that the text goes with the object and costs no heap
// block of its own. A longer name takes a heap block of the object's own
// instead, so that the arena hands out small blocks only.
template <class T, class... Args>
T* ACRepository::MakeNamed(VoidID id, std::u16string_view name, Args&&... args) {
  return MakeNamedIn<T>(m_arena, id, name, std::forward<Args>(args)...);
}
template <class T, class... Args>
T* ACRepository::MakeNamedIn(ObjectArena& arena, VoidID id, std::u16string_view name,
                             Args&&... args) {
  const bool behind = !name.empty() && name.size() <= kMaxNameBehind;
  const size_t textBytes = behind ? name.size() * sizeof(char16_t) : 0;
  void* memory = arena.Allocate(sizeof(T) + textBytes, alignof(T));
  T* object;
  try {
    std::u16string_view placed;
    if (behind) {
      auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(memory) + sizeof(T));
      std::uninitialized_copy_n(name.data(), name.size(), text);
      placed = std::u16string_view(text, name.size());
    }
    object = new (memory) T(id, placed, std::forward<Args>(args)...);
  } catch (...) {
    ObjectArena::Free(memory);
    throw;
  }
  if (!behind && !name.empty()) {
    try {
      object->SetName(name);
    } catch (...) {
      ARpObject::Destroy(object);
      throw;
    }
  }
  return object;
}

// The name index. A table's columns and a logical table's logical columns
// and sources are found through their parent: by reading its list in order,
// or through the ChildNames of a parent that has many, kept beside the
// parent's list by whoever builds the parent. Every other named
// object (databases, schemas, tables, business models, logical tables) is
// found through one open-addressing hash table (linear probing) over
// (scope, name space, name), whose slots hold a hash and an object number, 8
// bytes each; keys are read from the objects themselves. Builders on several
// threads never write that table: each lists the names it made, and
// IndexNames enters them with no builder at work. Beside it, the numbers of
// each type's objects in ID order, for QueryIDs.
// What one builder made that IndexNames makes findable: the names of objects
// other than the children parents keep (a slot's hash in the high half, its
// number in the low), and the ChildNames of the parents with many; on cache
// lines of their own so that builders never write one line.
struct alignas(64) ACRepository::ParallelBuilder::Names {
  std::vector<uint64_t> m_slots;
  std::unordered_map<uint64_t, std::unique_ptr<ChildNames>> m_children;
};

struct ACRepository::Index {
  struct alignas(8) Slot {
    uint32_t hash = 0;
    uint32_t number = 0; // 0: empty
  };
  // The ChildNames of the parents with many children, by ChildKey.
  using ChildMap = std::unordered_map<uint64_t, std::unique_ptr<ChildNames>>;

  std::vector<Slot, LargePageAllocator<Slot>> slots;
  size_t count = 0;
  ChildMap children;
  std::deque<ParallelBuilder::Names> unentered; // one per builder
  std::unordered_map<uint32_t, std::vector<uint32_t>> byType;

  static uint64_t ChildKey(const ARpObject* parent, uint32_t space) {
    return uint64_t(parent->GetID().GetNumber()) << 1 | space;
  }
  static const ChildNames* NamesIn(const ChildMap& map, size_t listSize, uint64_t key) {
    if (listSize <= ChildNames::kFew)
      return nullptr;
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.get();
  }

  // Calls `use(list, key)` with the list of `parent`'s children in name
  // space `space` and its ChildKey when the parent keeps them itself, and
  // tells whether it does.
  template <class Use>
  static bool WithChildren(const ARpObject* parent, uint32_t space, Use&& use) {
    if (!parent)
      return false;
    const uint32_t typeCode = parent->GetID().GetTypeID();
    if (TypeCode::IsTable(typeCode) && space == 0) {
      use(const_cast<ATable*>(static_cast<const ATable*>(parent))->m_columns,
          ChildKey(parent, space));
      return true;
    }
    if (typeCode != TypeCode::LogicalTable)
      return false;
    auto* table = const_cast<ALogicalTable*>(static_cast<const ALogicalTable*>(parent));
    if (space == 0)
      use(table->m_attributes, ChildKey(parent, space));
    else
      use(table->m_sources, ChildKey(parent, space));
    return true;
  }

  // The child in `list` named `name`; null when none.
  template <class T>
  static T* FindAmong(const std::vector<Ref<T>>& list, const ChildNames* names,
                      std::u16string_view name, std::optional<uint32_t> hash = std::nullopt) {
    if (!names) {
      for (const Ref<T>& child : list)
        if (SameText(child->GetNameView(), name))
          return child.Get();
      return nullptr;
    }
    const uint32_t place = names->Find(hash ? *hash : HashName(name), [&](uint32_t at) {
      return SameText(list[at]->GetNameView(), name);
    });
    return place == ChildNames::kNone ? nullptr : list[place].Get();
  }

  // Appends `object` to `list`, indexing it in `map` at `key` when the list
  // is long. An index that cannot get its memory is dropped: the list is
  // then read in order, which finds the same children.
  template <class T>
  static void Append(std::vector<Ref<T>>& list, ChildMap& map, uint64_t key, ARpObject* object,
                     std::optional<uint32_t> hash = std::nullopt) {
    list.emplace_back(static_cast<T*>(object));
    if (list.size() <= ChildNames::kFew)
      return;
    try {
      std::unique_ptr<ChildNames>& names = map[key];
      if (names)
        names->Add(hash ? *hash : HashName(object->GetNameView()),
                   static_cast<uint32_t>(list.size() - 1));
      else
        names = std::make_unique<ChildNames>(static_cast<uint32_t>(list.size()), [&](uint32_t at) {
          return HashName(list[at]->GetNameView());
        });
    } catch (const std::bad_alloc&) {
      map.erase(key);
    }
  }

  // The child of `parent` (null: the top level) in `space` named `name`.
  ARpObject* Find(const std::vector<Ref<ARpObject>>& objects, const ARpObject* parent,
                  uint32_t space, std::u16string_view name) const {
    ARpObject* found = nullptr;
    if (WithChildren(parent, space, [&](auto& list, uint64_t key) {
          found = FindAmong(list, NamesIn(children, list.size(), key), name);
        }))
      return found;
    return FindEntered(objects, ScopeOf(parent), space, HashName(name),
                       [&](const ARpObject& object) { return object.GetNameView() == name; });
  }

  // The entered object of (`scope`, `space`) whose name hashes to `nameHash`
  // and for which `same(object)` holds.
  template <class Same>
  ARpObject* FindEntered(const std::vector<Ref<ARpObject>>& objects, uint32_t scope, uint32_t space,
                         uint32_t nameHash, Same&& same) const {
    if (slots.empty())
      return nullptr;
    const uint32_t hash = HashKey(scope, space, nameHash);
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask; slots[i].number != 0; i = (i + 1) & mask) {
      if (slots[i].hash != hash)
        continue;
      ARpObject* object = objects[slots[i].number - 1].Get();
      if (ScopeOf(object->GetParent()) == scope && SpaceOf(object->GetID().GetTypeID()) == space &&
          same(*object))
        return object;
    }
    return nullptr;
  }

  // Enters `slot` unless a sibling in its name space has its object's name,
  // which is returned instead. Room must be made first (Reserve).
  const ARpObject* EnterUnique(const std::vector<Ref<ARpObject>>& objects, Slot slot) {
    const ARpObject& object = *objects[slot.number - 1];
    const uint32_t scope = ScopeOf(object.GetParent());
    const uint32_t space = SpaceOf(object.GetID().GetTypeID());
    const std::u16string_view name = object.GetNameView();
    const size_t mask = slots.size() - 1;
    size_t i = slot.hash & mask;
    for (; slots[i].number != 0; i = (i + 1) & mask) {
      if (slots[i].hash != slot.hash)
        continue;
      const ARpObject* other = objects[slots[i].number - 1].Get();
      if (ScopeOf(other->GetParent()) == scope && SpaceOf(other->GetID().GetTypeID()) == space &&
          other->GetNameView() == name)
        return other;
    }
    slots[i] = slot;
    ++count;
    return nullptr;
  }

  void Insert(const ARpObject& object) {
    Reserve(count + 1);
    Place({HashOf(object), object.GetID().GetNumber()});
    ++count;
  }

  // Makes room for `names` entries in all.
  void Reserve(size_t names) {
    size_t size = slots.empty() ? 64 : slots.size();
    while (names * 10 > size * 7)
      size *= 2;
    if (size > slots.size())
      Rehash(size);
  }

  // Removes object `number`, whose key hashed to `hash` when it was inserted.
  void Erase(uint32_t number, uint32_t hash) {
    if (slots.empty())
      return;
    const size_t mask = slots.size() - 1;
    size_t i = hash & mask;
    while (slots[i].number != number) {
      if (slots[i].number == 0)
        return;
      i = (i + 1) & mask;
    }
    EraseAndShiftBack(
        slots, i, [](const Slot& s) { return s.hash; },
        [](const Slot& s) { return s.number == 0; });
    --count;
  }

  static uint32_t HashOf(const ARpObject& object) {
    return HashKey(ScopeOf(object.GetParent()), SpaceOf(object.GetID().GetTypeID()),
                   HashName(object.GetNameView()));
  }

private:
  void Place(Slot slot) {
    const size_t mask = slots.size() - 1;
    size_t i = slot.hash & mask;
    while (slots[i].number != 0)
      i = (i + 1) & mask;
    slots[i] = slot;
  }

  void Rehash(size_t size) {
    std::vector<Slot, LargePageAllocator<Slot>> old = std::move(slots);
    slots.assign(size, Slot());
    for (const Slot& s : old) {
      if (s.number != 0)
        Place(s);
    }
  }
};

ACRepository::ACRepository() : m_gateway(*this), m_index(std::make_unique<Index>()) {}

ACRepository::~ACRepository() {
  if (g_current == this)
    g_current = nullptr;
  // Definitions and logical columns point at each other without counting;
  // unbind them so that a handle kept beyond the repository never sees a
  // dangling partner.
  for (const auto& object : m_objects) {
    // (A parallel build given up leaves numbers it never made.)
    if (object && object->GetID().GetTypeID() == TypeCode::AttributeDefn)
      static_cast<AAttributeDefn*>(object.Get())->Unbind();
  }
}

ACRepository* ACRepository::GetCurrentRepository() {
  return g_current;
}

void ACRepository::SetCurrentRepository(ACRepository* repository) {
  g_current = repository;
}

VoidID ACRepository::NextID(uint32_t typeCode) const {
  if (m_objects.size() >= std::numeric_limits<uint32_t>::max())
    throw Error("The repository cannot hold more objects.");
  return VoidID(typeCode, static_cast<uint32_t>(m_objects.size() + 1));
}

void ACRepository::Register(ARpObject* object) {
  m_objects.emplace_back(object);
  const uint32_t typeCode = object->GetID().GetTypeID();
  // A definition made on its own changes no text until it is bound, which
  // marks its logical table.
  if (typeCode != TypeCode::AttributeDefn)
    m_edits.fetch_add(1, std::memory_order_relaxed);
  m_index->byType[typeCode].push_back(object->GetID().GetNumber());
  // Children their parents keep are indexed as they join the parent's list.
  if (IsNamedKind(typeCode) &&
      !Index::WithChildren(object->GetParent(), SpaceOf(typeCode), [](auto&, uint64_t) {}))
    m_index->Insert(*object);
}

void ACRepository::CheckOwned(const ARpObject* object, const char* role) const {
  if (!object)
    throw Error(std::string("No ") + role + " was given.");
  if (m_gateway.Find(object->GetID()) != object) {
    CString text = QuotedPathOf(*object);
    text += u" does not belong to this repository.";
    throw ErrorMessage(std::move(text));
  }
}

void ACRepository::CheckNewName(const ARpObject* parent, uint32_t typeCode,
                                const CString& name) const {
  if (name.IsEmpty()) {
    CString text = u"A ";
    text += TypeName(typeCode);
    text += u" needs a name";
    if (parent) {
      text += u" (in ";
      text += QuotedPathOf(*parent);
      text += u")";
    }
    text += u".";
    throw ErrorMessage(std::move(text));
  }
  if (name.View().size() > ARpObject::kMaxNameLength) {
    CString text = u"The name of a ";
    text += TypeName(typeCode);
    if (parent) {
      text += u" in ";
      text += QuotedPathOf(*parent);
    }
    text += u" is longer than ";
    text += CString::FromUtf8(std::to_string(ARpObject::kMaxNameLength));
    text += u" characters.";
    throw ErrorMessage(std::move(text));
  }
  const ARpObject* existing = m_index->Find(m_objects, parent, SpaceOf(typeCode), name.View());
  if (existing)
    throw DuplicateName(parent, name.View(), *existing);
}

Ref<ARpObject> ACRepository::CreateObject(uint32_t typeCode) {
  FaultInjection::Check("CreateObject");
  if (typeCode != TypeCode::AttributeDefn) {
    CString text = u"Objects of type ";
    text += CString::FromUtf8(std::to_string(typeCode));
    text += u" (";
    text += TypeName(typeCode);
    text += u") cannot be created on their own; only logical column definitions can.";
    throw ErrorMessage(std::move(text));
  }
  auto* defn = Make<AAttributeDefn>(NextID(typeCode));
  Register(defn);
  ChangeListener::Notify(*defn, ChangeListener::Change::Created);
  return Ref<ARpObject>(defn);
}

void ACRepository::GetTopLevelObjects(int layer, ObjectVector& out, bool sorted) const {
  const size_t before = out.size();
  if (layer == PhysicalLayer)
    out.insert(out.end(), m_databases.begin(), m_databases.end());
  else if (layer == BusinessLayer)
    out.insert(out.end(), m_models.begin(), m_models.end());
  else
    throw Error("There is no repository layer " + std::to_string(layer) + ".");
  if (sorted) {
    std::stable_sort(
        out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
        [](const auto& a, const auto& b) { return a->GetNameView() < b->GetNameView(); });
  }
}

bool ACRepository::EditObject(const Ref<ARpObject>& object, int, int, int, int) {
  if (!object)
    return false;
  // Whoever runs the program (a test, a script, a desktop) sees the editor
  // open; the hook, when set, is the editor itself.
  NotifyEditorOpened(QuotedPathOf(*object));
  if (m_editHook)
    m_editHook(object);
  return true;
}

void ACRepository::CheckOut(const Ref<ARpObject>& object) {
  CheckOwned(object.Get(), "object to check out");
  m_checkedOut.insert(object->GetID());
}

bool ACRepository::IsCheckedOut(const Ref<ARpObject>& object) const {
  return object && m_gateway.Find(object->GetID()) == object.Get() &&
         m_checkedOut.contains(object->GetID());
}

Ref<ADatabase> ACRepository::AddDatabase(const CString& name) {
  CheckNewName(nullptr, TypeCode::Database, name);
  auto* database = MakeNamed<ADatabase>(NextID(TypeCode::Database), name.View());
  Register(database);
  m_databases.emplace_back(database);
  return m_databases.back();
}

Ref<ASchema> ACRepository::AddSchema(const Ref<ADatabase>& database, const CString& name) {
  CheckOwned(database.Get(), "database for the new schema");
  CheckNewName(database.Get(), TypeCode::Schema, name);
  auto* schema = MakeNamed<ASchema>(NextID(TypeCode::Schema), name.View(), database.Get());
  Register(schema);
  database->m_schemas.emplace_back(schema);
  return database->m_schemas.back();
}

Ref<ATable> ACRepository::AddTable(const Ref<ASchema>& schema, const CString& name,
                                   uint32_t typeCode) {
  if (!TypeCode::IsTable(typeCode))
    throw Error("Type " + std::to_string(typeCode) + " is not a physical table type.");
  CheckOwned(schema.Get(), "schema for the new table");
  CheckNewName(schema.Get(), typeCode, name);
  auto* table = MakeNamed<ATable>(NextID(typeCode), name.View(), schema.Get());
  Register(table);
  schema->m_tables.emplace_back(table);
  return schema->m_tables.back();
}

Ref<AColumn> ACRepository::AddColumn(const Ref<ATable>& table, const CString& name,
                                     CString dataType, uint32_t typeCode) {
  if (!TypeCode::IsColumn(typeCode))
    throw Error("Type " + std::to_string(typeCode) + " is not a physical column type.");
  CheckOwned(table.Get(), "table for the new column");
  CheckNewName(table.Get(), typeCode, name);
  auto* column =
      MakeNamed<AColumn>(NextID(typeCode), name.View(), table.Get(), std::move(dataType));
  Register(column);
  Index::Append(table->m_columns, m_index->children,
                Index::ChildKey(table.Get(), SpaceOf(column->GetID().GetTypeID())), column);
  return table->m_columns.back();
}

Ref<APhysicalJoin> ACRepository::AddJoin(const Ref<AColumn>& from, const Ref<AColumn>& to) {
  CheckOwned(from.Get(), "first column of the join");
  CheckOwned(to.Get(), "second column of the join");
  auto* join = Make<APhysicalJoin>(NextID(TypeCode::PhysicalJoin), from, to);
  Register(join);
  m_joins.emplace_back(join);
  auto* fromTable = static_cast<ATable*>(from->GetParent());
  auto* toTable = static_cast<ATable*>(to->GetParent());
  fromTable->m_joins.push_back(m_joins.back());
  if (toTable != fromTable)
    toTable->m_joins.push_back(m_joins.back());
  return m_joins.back();
}

Ref<ABusinessModel> ACRepository::AddBusinessModel(const CString& name) {
  CheckNewName(nullptr, TypeCode::BusinessModel, name);
  auto* model = MakeNamed<ABusinessModel>(NextID(TypeCode::BusinessModel), name.View());
  Register(model);
  m_models.emplace_back(model);
  return m_models.back();
}

Ref<ALogicalTable> ACRepository::AddLogicalTable(const Ref<ABusinessModel>& model,
                                                 const CString& name) {
  CheckOwned(model.Get(), "business model for the new logical table");
  CheckNewName(model.Get(), TypeCode::LogicalTable, name);
  auto* table = MakeNamed<ALogicalTable>(NextID(TypeCode::LogicalTable), name.View(), model.Get());
  Register(table);
  model->m_tables.emplace_back(table);
  return model->m_tables.back();
}

Ref<AAttribute> ACRepository::AddAttribute(const Ref<ALogicalTable>& table, const CString& name) {
  CheckOwned(table.Get(), "logical table for the new logical column");
  CheckNewName(table.Get(), TypeCode::Attribute, name);
  auto* attribute = MakeNamed<AAttribute>(NextID(TypeCode::Attribute), name.View(), table.Get());
  Register(attribute);
  Index::Append(table->m_attributes, m_index->children,
                Index::ChildKey(table.Get(), SpaceOf(attribute->GetID().GetTypeID())), attribute);
  return table->m_attributes.back();
}

Ref<ALogicalTableSource> ACRepository::AddSource(const Ref<ALogicalTable>& table,
                                                 const CString& name) {
  CheckOwned(table.Get(), "logical table for the new source");
  CheckNewName(table.Get(), TypeCode::LogicalTableSource, name);
  auto* source = MakeNamed<ALogicalTableSource>(NextID(TypeCode::LogicalTableSource), name.View(),
                                                table.Get());
  Register(source);
  Index::Append(table->m_sources, m_index->children,
                Index::ChildKey(table.Get(), SpaceOf(source->GetID().GetTypeID())), source);
  return table->m_sources.back();
}

ARpObject* ACRepository::FindChild(const ARpObject* parent, const CString& name) const {
  if (parent && m_gateway.Find(parent->GetID()) != parent)
    return nullptr;
  if (ARpObject* found = m_index->Find(m_objects, parent, 0, name.View()))
    return found;
  return m_index->Find(m_objects, parent, 1, name.View());
}

ARpObject* ACRepository::FindPhysical(const ARpObject* parent, std::u16string_view name) const {
  // Databases are the top level's first name space, and physical objects
  // have only physical children there.
  return m_index->Find(m_objects, parent, 0, name);
}

ARpObject* ACRepository::FindPhysical(const ARpObject* parent, std::string_view utf8) const {
  const std::optional<uint32_t> hash = HashNameUtf8(utf8);
  if (!hash || Index::WithChildren(parent, 0, [](auto&, uint64_t) {}))
    return FindPhysical(parent, CString::FromUtf8(utf8).View());
  return m_index->FindEntered(m_objects, ScopeOf(parent), 0, *hash, [&](const ARpObject& object) {
    return SameName(object.GetNameView(), utf8);
  });
}

ARpObject* ACRepository::FindByPath(std::span<const CString> parts) const {
  // Both name spaces of a scope may hold the next part; try each in turn, so
  // a database and a business model of the same name are both reachable.
  auto walk = [this](auto& self, const ARpObject* parent,
                     std::span<const CString> rest) -> ARpObject* {
    for (uint32_t space : {0u, 1u}) {
      ARpObject* child = m_index->Find(m_objects, parent, space, rest.front().View());
      if (!child)
        continue;
      if (rest.size() == 1)
        return child;
      if (ARpObject* found = self(self, child, rest.subspan(1)))
        return found;
    }
    return nullptr;
  };
  if (parts.empty())
    return nullptr;
  return walk(walk, nullptr, parts);
}

uint64_t ACRepository::GetEditCount() const {
  return m_edits.load(std::memory_order_relaxed) + AColumn::DataTypeEdits();
}

void ACRepository::ForgetLogicalTableEdits() {
  for (const Ref<ABusinessModel>& model : m_models)
    for (const Ref<ALogicalTable>& table : model->GetLogicalTables())
      table->m_edited = false;
}

void ACRepository::Rename(const Ref<ARpObject>& object, const CString& name) {
  CheckOwned(object.Get(), "object to rename");
  const uint32_t typeCode = object->GetID().GetTypeID();
  if (!IsNamedKind(typeCode)) {
    CString text = u"A ";
    text += TypeName(typeCode);
    text += u" has no name of its own.";
    throw ErrorMessage(std::move(text));
  }
  if (name.View() == object->GetNameView())
    return;
  CheckNewName(object->GetParent(), typeCode, name);
  // Copying the name is the step that can fail, so it comes first. The entry
  // then leaves the index by its old hash and goes back in under the new
  // name; with one entry fewer the index never grows there, so that cannot
  // fail.
  const uint32_t oldNameHash = HashName(object->GetNameView());
  const uint32_t oldHash = Index::HashOf(*object);
  ARpObject* renamed = object.Get();
  renamed->SetName(name.View());
  m_edits.fetch_add(1, std::memory_order_relaxed);
  if (Index::WithChildren(renamed->GetParent(), SpaceOf(typeCode), [&](auto& list, uint64_t key) {
        ChildNames* names =
            const_cast<ChildNames*>(Index::NamesIn(m_index->children, list.size(), key));
        if (!names)
          return;
        const uint32_t place =
            names->Find(oldNameHash, [&](uint32_t at) { return list[at].Get() == renamed; });
        names->Move(oldNameHash, HashName(renamed->GetNameView()), place);
      }))
    return;
  m_index->Erase(renamed->GetID().GetNumber(), oldHash);
  m_index->Insert(*renamed);
}

std::span<const Ref<APhysicalJoin>> ACRepository::GetJoinsOf(VoidID table) const {
  if (!TypeCode::IsTable(table.GetTypeID()))
    return {};
  ARpObject* object = m_gateway.Find(table);
  if (!object)
    return {};
  return static_cast<ATable*>(object)->GetJoins();
}

void ACRepository::Reserve(size_t objects) {
  const bool grows = objects > m_objects.capacity();
  m_objects.reserve(objects);
  if (grows)
    AdviseHugePages(m_objects.data(), m_objects.capacity() * sizeof(m_objects[0]));
}

size_t ACRepository::CountOfType(uint32_t typeCode) const {
  auto it = m_index->byType.find(typeCode);
  return it == m_index->byType.end() ? 0 : it->second.size();
}

void ACRepository::AppendIDsOfType(uint32_t typeCode, std::vector<VoidID>& out) const {
  auto it = m_index->byType.find(typeCode);
  if (it == m_index->byType.end())
    return;
  out.reserve(out.size() + it->second.size());
  for (uint32_t number : it->second)
    out.emplace_back(typeCode, number);
}

void ACRepository::ParallelBuilder::Begin(ACRepository& repository, size_t capacity) {
  if (!repository.m_objects.empty())
    throw Error("Only an empty repository can be built in parallel.");
  repository.Reserve(capacity);
  repository.m_objects.resize(capacity);
}

void ACRepository::ParallelBuilder::Grow(ACRepository& repository, size_t capacity) {
  if (capacity <= repository.m_objects.size())
    return;
  repository.m_objects.resize(capacity);
}

void ACRepository::ParallelBuilder::ListBuilt(ACRepository& repository, size_t first, size_t last) {
  if (first == 0 || last > repository.m_objects.size())
    throw Error("Objects were numbered beyond the room made for them.");
  for (size_t number = first; number <= last; ++number) {
    // Objects lie scattered over the builders' arenas: ask for those ahead.
    if (number + kAhead <= last && repository.m_objects[number - 1 + kAhead])
      __builtin_prefetch(repository.m_objects[number - 1 + kAhead].Get());
    const Ref<ARpObject>& object = repository.m_objects[number - 1];
    if (!object)
      throw Error("The object numbered " + std::to_string(number) + " was never made.");
    ARpObject* parent = object->GetParent();
    switch (const uint32_t typeCode = object->GetID().GetTypeID()) {
    case TypeCode::Database:
      repository.m_databases.emplace_back(static_cast<ADatabase*>(object.Get()));
      break;
    case TypeCode::Schema:
      static_cast<ADatabase*>(parent)->m_schemas.emplace_back(static_cast<ASchema*>(object.Get()));
      break;
    case TypeCode::BusinessModel:
      repository.m_models.emplace_back(static_cast<ABusinessModel*>(object.Get()));
      break;
    case TypeCode::LogicalTable:
      static_cast<ABusinessModel*>(parent)->m_tables.emplace_back(
          static_cast<ALogicalTable*>(object.Get()));
      break;
    case TypeCode::PhysicalJoin: {
      auto* join = static_cast<APhysicalJoin*>(object.Get());
      repository.m_joins.emplace_back(join);
      auto* fromTable = static_cast<ATable*>(join->m_from->GetParent());
      auto* toTable = static_cast<ATable*>(join->m_to->GetParent());
      fromTable->m_joins.push_back(repository.m_joins.back());
      if (toTable != fromTable)
        toTable->m_joins.push_back(repository.m_joins.back());
      break;
    }
    default:
      if (TypeCode::IsTable(typeCode))
        static_cast<ASchema*>(parent)->m_tables.emplace_back(static_cast<ATable*>(object.Get()));
    }
  }
}

void ACRepository::ParallelBuilder::End(ACRepository& repository, size_t count) {
  for (size_t i = count; i < repository.m_objects.size(); ++i) {
    if (repository.m_objects[i])
      throw Error("An object was numbered beyond the count.");
  }
  repository.m_objects.resize(count);
  IndexNames(repository);
  repository.m_index->unentered.clear();
  repository.m_index->byType.clear();
  // The numbers of each type, on every core over contiguous runs of the
  // objects: each object read once (at random places of the builders'
  // arenas) for its type, noted in a byte; then each number written at its
  // place in its type's list, ascending as one pass would give.
  const size_t parts = std::clamp<size_t>(count / 65536, 1, Parallel::Cores());
  struct Part {
    std::vector<uint32_t> m_types; // the types met, in the order first met
    std::vector<size_t> m_counts;  // objects of each
  };
  std::vector<Part> found(parts);
  std::vector<uint8_t> kinds(count);
  auto range = [&](size_t part) {
    return std::pair(count * part / parts, count * (part + 1) / parts);
  };
  Parallel::ForEach(parts, parts, [&](size_t part) {
    const auto [begin, end] = range(part);
    Part& mine = found[part];
    uint32_t lastType = 0;
    uint8_t last = 0;
    for (size_t i = begin; i < end; ++i) {
      if (i + kAhead < end && repository.m_objects[i + kAhead])
        __builtin_prefetch(repository.m_objects[i + kAhead].Get());
      const Ref<ARpObject>& object = repository.m_objects[i];
      if (!object)
        throw Error("An object was never made.");
      const uint32_t typeCode = object->GetID().GetTypeID();
      if (mine.m_types.empty() || typeCode != lastType) {
        auto it = std::find(mine.m_types.begin(), mine.m_types.end(), typeCode);
        if (it == mine.m_types.end()) {
          if (mine.m_types.size() > UINT8_MAX)
            throw Error("The repository holds too many kinds of objects.");
          mine.m_types.push_back(typeCode);
          mine.m_counts.push_back(0);
          it = mine.m_types.end() - 1;
        }
        last = static_cast<uint8_t>(it - mine.m_types.begin());
        lastType = typeCode;
      }
      kinds[i] = last;
      ++mine.m_counts[last];
    }
  });
  // Where each part's numbers of each type start in that type's list.
  std::vector<std::vector<size_t>> starts(parts);
  for (size_t part = 0; part < parts; ++part)
    for (size_t t = 0; t < found[part].m_types.size(); ++t) {
      std::vector<uint32_t>& all = repository.m_index->byType[found[part].m_types[t]];
      starts[part].push_back(all.size());
      all.resize(all.size() + found[part].m_counts[t]);
    }
  Parallel::ForEach(parts, parts, [&](size_t part) {
    const auto [begin, end] = range(part);
    std::vector<uint32_t*> at;
    for (size_t t = 0; t < found[part].m_types.size(); ++t)
      at.push_back(repository.m_index->byType.at(found[part].m_types[t]).data() + starts[part][t]);
    for (size_t i = begin; i < end; ++i)
      *at[kinds[i]]++ = static_cast<uint32_t>(i + 1);
  });
}

void ACRepository::ParallelBuilder::IndexNames(ACRepository& repository) {
  Index& index = *repository.m_index;
  size_t names = index.count;
  for (const Names& list : index.unentered)
    names += list.m_slots.size();
  index.Reserve(names);
  for (Names& list : index.unentered) {
    for (auto& [key, childNames] : list.m_children)
      index.children[key] = std::move(childNames);
    list.m_children.clear();
    for (const uint64_t entry : list.m_slots) {
      const Index::Slot slot{static_cast<uint32_t>(entry >> 32), static_cast<uint32_t>(entry)};
      if (const ARpObject* existing = index.EnterUnique(repository.m_objects, slot)) {
        const ARpObject& object = *repository.m_objects[slot.number - 1];
        throw DuplicateName(object.GetParent(), object.GetNameView(), *existing);
      }
    }
    std::vector<uint64_t>().swap(list.m_slots);
  }
}

ACRepository::ParallelBuilder::ParallelBuilder(ACRepository& repository)
    : m_repository(repository) {
  std::lock_guard lock(m_repository.m_arenaMutex);
  m_names = &m_repository.m_index->unentered.emplace_back();
}

ACRepository::ParallelBuilder::~ParallelBuilder() {
  std::lock_guard lock(m_repository.m_arenaMutex);
  m_repository.m_arena.Adopt(m_arena);
}

template <class T, class... Args>
T* ACRepository::ParallelBuilder::Make(uint32_t number, uint32_t typeCode, const CString* name,
                                       Args&&... args) {
  std::vector<Ref<ARpObject>>& objects = m_repository.m_objects;
  if (number == 0 || number > objects.size() || objects[number - 1])
    throw Error("The object number " + std::to_string(number) + " is out of place.");
  const VoidID id(typeCode, number);
  T* object;
  if constexpr (!std::is_same_v<T, APhysicalJoin> && !std::is_same_v<T, AAttributeDefn>) {
    object = MakeNamedIn<T>(m_arena, id, name->View(), std::forward<Args>(args)...);
  } else {
    void* memory = m_arena.Allocate(sizeof(T), alignof(T));
    try {
      object = new (memory) T(id, std::forward<Args>(args)...);
    } catch (...) {
      ObjectArena::Free(memory);
      throw;
    }
  }
  objects[number - 1] = Ref<ARpObject>(object);
  if (!IsNamedKind(typeCode))
    return object;
  // A child its parent keeps is checked against its siblings, which this
  // builder made, and joins their list; any other name waits for IndexNames.
  if (!Index::WithChildren(object->GetParent(), SpaceOf(typeCode), [&](auto& list, uint64_t key) {
        // Few siblings are compared in a row; many through their index.
        const std::u16string_view text = object->GetNameView();
        std::optional<uint32_t> hash;
        const ChildNames* names = nullptr;
        if (list.size() > ChildNames::kFew) {
          hash = HashName(text);
          names = Index::NamesIn(m_names->m_children, list.size(), key);
        }
        if (const ARpObject* existing = Index::FindAmong(list, names, text, hash))
          throw DuplicateName(object->GetParent(), object->GetNameView(), *existing);
        Index::Append(list, m_names->m_children, key, object, hash);
      }))
    m_names->m_slots.push_back(uint64_t(Index::HashOf(*object)) << 32 | number);
  return object;
}

ADatabase* ACRepository::ParallelBuilder::AddDatabase(uint32_t number, const CString& name) {
  return Make<ADatabase>(number, TypeCode::Database, &name);
}

ASchema* ACRepository::ParallelBuilder::AddSchema(uint32_t number, ADatabase* database,
                                                  const CString& name) {
  return Make<ASchema>(number, TypeCode::Schema, &name, database);
}

ATable* ACRepository::ParallelBuilder::AddTable(uint32_t number, ASchema* schema,
                                                const CString& name, uint32_t typeCode) {
  if (!TypeCode::IsTable(typeCode))
    throw Error("Type " + std::to_string(typeCode) + " is not a physical table type.");
  return Make<ATable>(number, typeCode, &name, schema);
}

AColumn* ACRepository::ParallelBuilder::AddColumn(uint32_t number, ATable* table,
                                                  const CString& name, const CString* dataType,
                                                  uint32_t typeCode) {
  if (!TypeCode::IsColumn(typeCode))
    throw Error("Type " + std::to_string(typeCode) + " is not a physical column type.");
  return Make<AColumn>(number, typeCode, &name, table, dataType);
}

APhysicalJoin* ACRepository::ParallelBuilder::AddJoin(uint32_t number, AColumn* from, AColumn* to) {
  return Make<APhysicalJoin>(number, TypeCode::PhysicalJoin, nullptr, Ref<AColumn>(from),
                             Ref<AColumn>(to));
}

ABusinessModel* ACRepository::ParallelBuilder::AddBusinessModel(uint32_t number,
                                                                const CString& name) {
  return Make<ABusinessModel>(number, TypeCode::BusinessModel, &name);
}

ALogicalTable* ACRepository::ParallelBuilder::AddLogicalTable(uint32_t number,
                                                              ABusinessModel* model,
                                                              const CString& name) {
  return Make<ALogicalTable>(number, TypeCode::LogicalTable, &name, model);
}

AAttribute* ACRepository::ParallelBuilder::AddAttribute(uint32_t number, ALogicalTable* table,
                                                        const CString& name) {
  return Make<AAttribute>(number, TypeCode::Attribute, &name, table);
}

AAttributeDefn* ACRepository::ParallelBuilder::AddDefinition(uint32_t number,
                                                             AAttribute* attribute) {
  AAttributeDefn* defn = Make<AAttributeDefn>(number, TypeCode::AttributeDefn, nullptr);
  defn->SetAttribute(Ref<AAttribute>(attribute));
  return defn;
}

ALogicalTableSource* ACRepository::ParallelBuilder::AddSource(uint32_t number, ALogicalTable* table,
                                                              const CString& name) {
  return Make<ALogicalTableSource>(number, TypeCode::LogicalTableSource, &name, table);
}

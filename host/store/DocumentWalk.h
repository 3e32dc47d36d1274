#ifndef HOST_STORE_DOCUMENTWALK_H
#define HOST_STORE_DOCUMENTWALK_H

// The grammar walk of the repository reader: reads a repository file's
// document field by field, checks every value, makes the objects it names
// and notes their references for the resolver. A fault is thrown as a Fault
// (JsonSyntaxError from the JSON reader), which the caller places in the text
// or, in a read on every core, takes as a verdict to leave the file to the
// reader on one thread.

#include "host/model/ACRepository.h"
#include "host/store/JsonReader.h"
#include "host/store/PendingRead.h"
#include "host/store/RepositoryReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DocumentWalk {
public:
  // Where a read on every core takes an array of the document from the walk
  // (to post its items in runs to other threads). Each returns false to stop
  // the walk: the file is then left to the reader on one thread.
  class HandOff {
  public:
    virtual ~HandOff() = default;
    // At the physical layer; `late`: the joins or models came before it.
    virtual bool Physical(bool late) = 0;
    // At the value of "joins"; `late`: the models came before it.
    virtual bool Joins(bool late) = 0;
    // At the value of a schema's "tables".
    virtual bool Tables(ASchema* schema) = 0;
    // Makes the business model named `name`; null stops the walk.
    virtual ABusinessModel* AddModel(const CString& name) = 0;
    // At the value of a model's "tables"; `modelIndex` its place in "models".
    virtual bool LogicalTables(ABusinessModel* model, uint32_t modelIndex) = 0;
  };

  // Told once the joins' array is read when the physical layer came before
  // it; `modelsRead`: so did the models.
  using JoinsRead = std::function<void(bool modelsRead)>;

  // A walk that makes its objects in `repository` itself (the reader on one
  // thread).
  DocumentWalk(std::string_view text, ACRepository& repository, PendingLists& pending,
               const TextReleaser& release, const ReadProgress& progress);
  // A walk that makes its objects through `builder`, numbered from `number`
  // on (a read on every core), reading on from `offset` when not 0.
  DocumentWalk(std::string_view text, ACRepository& repository,
               ACRepository::ParallelBuilder& builder, uint32_t number, PendingLists& pending,
               const TextReleaser& release, const ReadProgress& progress, uint64_t offset = 0);

  void SetHandOff(HandOff* handOff) { m_handOff = handOff; }
  void SetJoinsRead(JoinsRead joinsRead) { m_joinsRead = std::move(joinsRead); }

  // Reads the whole document; false when a hand-off stopped the walk.
  bool ReadDocument();
  // One item of an array, the reader at its value; `index` its place.
  void ReadTable(ASchema* schema, size_t index);
  void ReadJoin(size_t index);
  void ReadLogicalTable(ABusinessModel* model, size_t modelIndex, size_t index);

  JsonReader& Json() { return m_json; }
  [[noreturn]] void Fail(uint64_t offset, std::string reason) const;
  void ExpectType(JsonReader::Type type, const char* what);
  // The first of the next `n` numbers of objects made through the builder.
  uint32_t TakeNumbers(uint32_t n) {
    const uint32_t first = m_nextNumber;
    m_nextNumber += n;
    return first;
  }
  uint32_t NextNumber() const { return m_nextNumber; }
  // The table or logical table read last.
  ARpObject* LastItem() const { return m_lastItem; }

private:
  struct PathPart {
    std::string_view m_key;
    size_t m_index;
  };
  template <size_t N> class FieldSet;

  std::string PathText() const;
  void Push(std::string_view key) { PushPart({key, SIZE_MAX}); }
  void PushIndex(size_t i) { PushPart({{}, i}); }
  void PushPart(PathPart part) {
    if (m_depth == kMaxDepth)
      throw std::logic_error("the repository file's grammar nests deeper than the walk's path");
    m_path[m_depth++] = part;
  }
  void Pop() { --m_depth; }
  template <size_t N> void TakeField(FieldSet<N>& fields, std::string_view key, int& index);

  RawText ReadRaw();
  std::string_view Content(const RawText& raw) const { return ::Content(m_text, raw); }
  std::string Unescaped(const RawText& raw) const { return ::Unescaped(m_text, raw); }
  CString Name(const RawText& raw, const char* what);
  PendingRef ReadRef();
  void Release(size_t begin, size_t end) const {
    if (m_release)
      m_release(begin, end);
  }
  // Reads the name field of a container object, wherever it stands in it, and
  // the other fields it needs before its children (`heads`).
  // Returns the fields read in order at the start (bit i for heads[i]).
  template <size_t N>
  uint32_t ReadHeads(std::string_view nameKey, const std::array<std::string_view, N>& heads,
                     std::array<RawText, N>& out, uint64_t objectOffset);
  // Runs `make`, which adds the object named by `name` (the field `key`) to
  // the model: an error the model raises fails the walk at that name.
  template <class Make>
  auto AddNamed(std::string_view key, const RawText& name, Make&& make) -> decltype(make());
  // Reads an object that holds a name and one array of children (a
  // database, a schema, a business model): `add` builds it from its name
  // (null: stop), `children(object)` reads the array.
  template <class Add, class Children>
  void ReadNamedContainer(const std::array<std::string_view, 2>& fields, const char* what,
                          const char* nameWhat, Add&& add, Children&& children);
  // Reads an object of text `fields`, the first (the name) required:
  // `check(i, value)` sees the value of field i as it is read, under its path.
  template <size_t N, class Check>
  std::array<RawText, N> ReadTextFields(const std::array<std::string_view, N>& fields,
                                        const char* what, Check&& check);
  // Reads an object of the two `fields`, both required: each value by
  // `read()` into `first` or `second`.
  template <class T, class Read>
  void ReadTwoFields(const std::array<std::string_view, 2>& fields, const char* what, T& first,
                     T& second, Read&& read);
  template <class Fn> void ReadArray(std::string_view key, Fn&& item);
  template <class Fn> void ReadItems(Fn&& item);
  // Stops the walk at the hand-off's word (false).
  void Continue(bool go) { m_stopped = m_stopped || !go; }

  bool ReadFields();
  void ReadDatabase(size_t index);
  void ReadSchema(ADatabase* database, size_t index);
  void ReadColumn(ATable* table, size_t index);
  void ReadModel(size_t index);
  void ReadLogicalColumn(ALogicalTable* table, size_t index);
  void ReadSource(ALogicalTable* table, size_t modelIndex, size_t tableIndex, size_t index);
  void ReadMapping(size_t index);

  const CString* DataType(const RawText& raw);
  uint32_t TypeCodeOf(const RawText& kind, bool table);
  void CheckDataType(const RawText& raw);

  std::string_view m_text;
  JsonReader m_json;
  ACRepository& m_repository;
  ACRepository::ParallelBuilder* m_builder = nullptr; // null: m_repository's own calls
  PendingLists& m_pending;
  const TextReleaser& m_release;
  const ReadProgress& m_progress;
  HandOff* m_handOff = nullptr;
  JoinsRead m_joinsRead;
  bool m_stopped = false;
  uint32_t m_nextNumber = 1;
  ARpObject* m_lastItem = nullptr;
  // The path to the value being read, pushed and popped once per field and
  // item: a fixed array, as the grammar nests ten levels at most.
  static constexpr size_t kMaxDepth = 16;
  std::array<PathPart, kMaxDepth> m_path;
  size_t m_depth = 0;
  std::vector<std::string> m_validTypes; // data type texts found valid
  std::vector<std::pair<std::string_view, const CString*>> m_dataTypes; // interned
};

#endif

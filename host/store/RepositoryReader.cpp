#include "host/store/RepositoryReader.h"

#include "host/store/DocumentWalk.h"
#include "host/store/ParallelPlan.h"
#include "host/store/PendingRead.h"
#include "host/store/ReferenceResolver.h"
#include "host/store/RepositoryFileError.h"

#include <algorithm>
#include <cstring>

namespace {

// The reader on one thread: the grammar walk makes the objects in the
// repository itself, then the resolver finds what joins and sources name and
// builds the definitions (on every core), and the first fault is thrown as a
// RepositoryFileError placed in the text.
class OneThreadRead {
public:
  OneThreadRead(std::string_view text, std::string_view fileName, const TextReleaser& release,
                const ReadProgress& progress, Notes* notes)
      : m_text(text), m_file(fileName), m_release(release),
        m_repository(std::make_unique<ACRepository>()),
        m_walk(text, *m_repository, m_pending, release, progress),
        m_resolver(text, *m_repository, m_pending, release, notes, false) {
    m_walk.SetJoinsRead([this](bool modelsRead) { JoinsRead(modelsRead); });
  }

  std::unique_ptr<ACRepository> Run();

private:
  [[noreturn]] void Throw(const Fault& fault) const {
    TextPosition pos = JsonReader::Locate(m_text, fault.m_offset);
    throw RepositoryFileError(std::string(m_file), pos.m_line, pos.m_column, fault.m_path,
                              fault.m_reason);
  }
  void ThrowIf(const std::optional<Fault>& fault) const {
    if (fault)
      Throw(*fault);
  }
  void JoinsRead(bool modelsRead);

  std::string_view m_text;
  std::string_view m_file;
  const TextReleaser& m_release;
  std::unique_ptr<ACRepository> m_repository;
  PendingLists m_pending;
  DocumentWalk m_walk;
  ReferenceResolver m_resolver;
};

std::unique_ptr<ACRepository> OneThreadRead::Run() {
  // Nearly every object stands in its own braces (a logical column's
  // definition in its column's), so their count sizes the object table and
  // name index without regrowing them. The smallest object a file can hold
  // takes more than sixteen bytes, which bounds what a text of braces could
  // make us reserve.
  size_t braces = 0;
  for (const char *p = m_text.data(), *end = p + m_text.size();
       (p = static_cast<const char*>(std::memchr(p, '{', static_cast<size_t>(end - p)))); ++p)
    ++braces;
  m_repository->Reserve(std::min(braces, m_text.size() / 16));
  try {
    m_walk.ReadDocument();
    ThrowIf(m_resolver.MakeJoins());
    ThrowIf(m_resolver.ResolveSources());
    // Names of references are no longer needed; their memory goes before
    // the definitions are built.
    std::vector<RawText>().swap(m_pending.m_parts);
    std::vector<PendingJoin>().swap(m_pending.m_joins);
    std::vector<ARpObject*>().swap(m_pending.m_joinEnds);
    ThrowIf(m_resolver.BuildDefinitions(nullptr, true));
  } catch (const Fault& fault) {
    Throw(fault);
  } catch (const JsonSyntaxError& e) {
    Throw(Fault{e.GetOffset(), "", e.what()});
  }
  return std::move(m_repository);
}

void OneThreadRead::JoinsRead(bool modelsRead) {
  // With the physical layer built, the ends are looked up at once (the
  // business layer cannot change what they find) and the joins' text goes
  // before the models are read. Without a fault the joins are made at once,
  // numbered after the physical layer; a fault waits for its turn in
  // MakeJoins, once the document is read.
  m_resolver.CheckJoinEnds();
  if (m_release)
    m_release(m_pending.m_joinsBegin, m_pending.m_joinsEnd);
  if (!m_resolver.HasJoinEndFault())
    ThrowIf(m_resolver.MakeJoins());
  // With no model read yet, the names held are the joins' alone: the ends
  // found and the first faulty one noted, they are freed as well.
  if (!modelsRead)
    std::vector<RawText>().swap(m_pending.m_parts);
}

// Appends `notes` of a read of `text` to `out`, placed in the text, in
// document order.
void PlaceNotes(Notes& read, std::string_view text, std::string_view fileName,
                RepositoryFileWarnings& out) {
  std::vector<Fault>& notes = read.m_list;
  std::sort(notes.begin(), notes.end(),
            [](const Fault& a, const Fault& b) { return a.m_offset < b.m_offset; });
  // One pass over the text for all of them.
  size_t line = 1, lineStart = 0, pos = 0;
  for (Fault& note : notes) {
    const size_t offset = std::min<size_t>(note.m_offset, text.size());
    while (const void* hit =
               pos < offset ? std::memchr(text.data() + pos, '\n', offset - pos) : nullptr) {
      pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data()) + 1;
      ++line;
      lineStart = pos;
    }
    const TextPosition inLine = JsonReader::Locate(text.substr(lineStart), offset - lineStart);
    out.push_back({std::string(fileName), line, inLine.m_column, std::move(note.m_path),
                   std::move(note.m_reason)});
  }
  notes.clear();
}

} // namespace

std::unique_ptr<ACRepository>
ReadRepositoryInParallel(std::string_view text, std::string_view fileName,
                         const TextReleaser& release, const ReadProgress& progress,
                         RepositoryFileWarnings* warnings, bool keepLayout) {
  Notes notes;
  auto repository =
      ParallelPlan::Read(text, release, progress, warnings ? &notes : nullptr, keepLayout);
  if (repository && warnings)
    PlaceNotes(notes, text, fileName, *warnings);
  return repository;
}

std::unique_ptr<ACRepository> ReadRepositoryOnOneThread(std::string_view text,
                                                        std::string_view fileName,
                                                        const TextReleaser& release,
                                                        const ReadProgress& progress,
                                                        RepositoryFileWarnings* warnings) {
  Notes notes;
  auto repository =
      OneThreadRead(text, fileName, release, progress, warnings ? &notes : nullptr).Run();
  if (warnings)
    PlaceNotes(notes, text, fileName, *warnings);
  return repository;
}

std::unique_ptr<ACRepository> ReadRepository(std::string_view text, std::string_view fileName,
                                             const TextReleaser& release,
                                             const ReadProgress& progress,
                                             RepositoryFileWarnings* warnings, bool keepLayout) {
  if (auto repository =
          ReadRepositoryInParallel(text, fileName, release, progress, warnings, keepLayout))
    return repository;
  return ReadRepositoryOnOneThread(text, fileName, release, progress, warnings);
}

#ifndef HOST_STORE_OBJECTLINES_H
#define HOST_STORE_OBJECTLINES_H

#include "host/model/VoidID.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

class ACRepository;

/// The 1-based lines at which the business model objects `wanted` (logical
/// tables, logical columns, logical table sources) begin in `text`, the
/// repository file `repository` was loaded from: the line of each one's
/// '{'. The file's items are matched with the repository's objects by their
/// places (the n-th source of a table's "sources" is its n-th source), and
/// only the business models are read; a text whose models do not hold as
/// many logical tables as the repository, or whose items read name other
/// tables, gives no lines.
/// Finds where the business model objects of a repository begin in its
/// file. On a thread of its own, started at once so that it runs beside the
/// caller's work (the load, the rules), it finds where the models begin (by
/// the bytes of their key, counting the lines before it) and, as asked,
/// walks their logical tables' items, skipping every other value by its
/// brackets; Find then matches the items with the repository's tables and
/// reads the wanted ones side by side on every core. The text must stay as
/// it is while the finder lives (a file is mapped for it, and let go behind
/// the walk a few megabytes at a time).
class ObjectLineFinder {
public:
  /// How far the walk goes before Find: through every logical table, beside
  /// the caller's work (when most objects will be wanted); or only to where
  /// the models begin, Find walking on as far as the last table it needs
  /// (when a few will be, as a listing of the first problems wants).
  enum class Ahead { AllTables, ModelsOnly };

  explicit ObjectLineFinder(std::string_view text, Ahead ahead = Ahead::AllTables);
  /// The repository file at `path`; finds nothing when it cannot be read.
  explicit ObjectLineFinder(const std::string& path, Ahead ahead = Ahead::AllTables);
  ~ObjectLineFinder();
  ObjectLineFinder(const ObjectLineFinder&) = delete;
  ObjectLineFinder& operator=(const ObjectLineFinder&) = delete;

  /// The lines of `wanted` in the text `repository` was loaded from, as
  /// LocateObjectLines says.
  std::map<VoidID, size_t> Find(const ACRepository& repository, const std::set<VoidID>& wanted);

private:
  struct Work;
  void Start();
  std::unique_ptr<Work> m_work;
};

std::map<VoidID, size_t> LocateObjectLines(std::string_view text, const ACRepository& repository,
                                           const std::set<VoidID>& wanted);

/// The same for the repository file at `path`, read again; empty when it
/// cannot be read. The file's top level and models are walked skipping
/// every other value by its brackets; the logical tables are then read side
/// by side on every core, and the lines counted so.
std::map<VoidID, size_t> LocateObjectLinesInFile(const std::string& path,
                                                 const ACRepository& repository,
                                                 const std::set<VoidID>& wanted);

#endif

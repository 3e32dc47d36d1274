#ifndef HOST_STORE_PARALLELPLAN_H
#define HOST_STORE_PARALLELPLAN_H

// The parallel plan of the repository reader: reads a file in the order a
// save writes it on every core. The main thread walks the frame of the
// document (format, version, databases, schemas, models); for each array of
// tables, of joins and of logical tables it finds where every item ends
// (from four threads in the structural index made on every core before the
// walk, else by bracket matching) and posts runs of items to a queue of
// threads, each job reading its run in full with the grammar walk and the
// reference resolver of its own. Objects get the numbers a reader on one thread gives them. Every
// job returns a verdict: its run was read, or the file is left to the reader
// on one thread (any fault, or a shape of file the plan does not take), which
// reads it again and words the message.

#include "host/store/PendingRead.h"
#include "host/store/RepositoryReader.h"

#include <memory>
#include <string_view>

class ACRepository;

namespace ParallelPlan {

/// What a job of the plan found.
enum class Verdict {
  Read,      ///< its run is read and its objects made
  LeaveAlone ///< the file is left to the reader on one thread
};

/// How the plan cuts a text; zeros: from its size and the cores. Tests and
/// the fuzzer set it to read small texts the way large ones are read. Set it
/// while no read runs.
struct Shape {
  size_t m_threads = 0;        ///< the threads of the queue
  size_t m_indexPartBytes = 0; ///< the structural index's parts, which it forces
};
void SetShape(const Shape& shape);

/// The repository of `text`, read on every core; null when the file is left
/// to the reader on one thread. `notes`: where expressions kept as written
/// are noted (null: nowhere). `keepLayout`: give the repository a
/// SavedLayout of the text as its origin.
std::unique_ptr<ACRepository> Read(std::string_view text, const TextReleaser& release,
                                   const ReadProgress& progress, Notes* notes, bool keepLayout);

} // namespace ParallelPlan

#endif

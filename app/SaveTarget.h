#ifndef APP_SAVETARGET_H
#define APP_SAVETARGET_H

#include <string>
#include <sys/types.h>
#include <vector>

/// What a save may do to its target, checked before any work.
enum class SaveTargetState {
  Writable, ///< a regular file this process may write, or a new file
  NotAFile, ///< a device, FIFO, socket or directory: never written
  ReadOnly, ///< a read-only regular file: saved over only when the user insists
};

/// Checks `target`, where the result of editing `input` goes. Another
/// spelling of the input (./FILE, an absolute path, a link to it), found by
/// device and inode, sets `target` to `input`. For NotAFile, `error` says
/// what the target is, naming it.
SaveTargetState CheckSaveTarget(const std::string& input, std::string& target, std::string& error);

/// Why the result cannot go to `path`, which is no regular file (`mode`):
/// "PATH: not a regular file: it is a device; ...".
std::string NotAFileReason(const std::string& path, mode_t mode);

/// Why `path`, which exists and is no regular file (a directory, FIFO,
/// socket or device), cannot take an output; empty when it can.
std::string NotARegularOutput(const std::string& path);

/// Removes what interrupted saves left beside `target`: the store's
/// temporary files, a backup's temporary copy (`TARGET.bak.tmp-PID`) and a
/// lock file of the time it did not exist, when nobody holds it. Returns
/// their paths. Only for the holder of the target's exclusive lock, so that
/// no save of it is under way.
std::vector<std::string> RemoveSaveLeftovers(const std::string& target);

/// The temporary name under which a backup of `target` is made before it is
/// renamed to `target.bak`.
std::string BackupTemporaryFor(const std::string& target);

#endif

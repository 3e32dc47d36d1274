/*
 * Keeps settings in memory as sections of named strings and mirrors them to one text file. Reading
 * or writing a value takes the lock of the single shared state and passes through Loaded, which
 * parses the file on first use or after its path has changed. A write changes the maps and then
 * saves them whole through a temporary file and a rename. A refused file leaves the maps empty and
 * sets a flag that makes the next save move that file aside first.
 */
#include "platform/Profile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Entries = std::map<std::u16string, std::u16string>;
using Sections = std::map<std::u16string, Entries>;

struct ProfileState {
  std::mutex mutex;
  bool loaded = false;
  fs::path path;
  Sections sections;
  CString loadError;
  bool keepCorruptFile = false; ///< the file on disk was refused; save it aside first
  bool unsaved = false;         ///< a value set since the last successful save is not on disk
};

ProfileState& State() {
  static ProfileState state;
  return state;
}

fs::path CurrentPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config && *config) {
    base = config;
  } else {
    // With neither variable set the path is relative, ./.config/rpadmin/settings, and so depends
    // on the working directory.
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".config";
  }
  return base / "rpadmin" / "settings";
}

// Works on the UTF-8 bytes; those of a multibyte character are all 0x80 or above, so they never
// match a case here. Only names escape the characters that have a meaning in the file: the name
// a=b is written as a\=b, while the value a=b stays as it is, because Parse splits at the first
// unescaped '='.
std::string Escape(std::u16string_view text, bool name) {
  std::string out;
  for (char c : CString(text).ToUtf8()) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '=':
    case '[':
    case ']':
    case '#':
      if (name)
        out += '\\';
      out += c;
      break;
    default:
      out += c;
    }
  }
  return out;
}

// Decodes an escaped name or value; nothing on a malformed escape.
std::optional<std::u16string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash as the last character has nothing to escape, which makes the text malformed.
    if (++i == text.size())
      return std::nullopt;
    switch (text[i]) {
    case '\\':
    case '=':
    case '[':
    case ']':
    case '#':
      out += text[i];
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    default:
      return std::nullopt;
    }
  }
  return CString::FromUtf8(out).Str();
}

// Finds the first character `c` that no backslash escapes.
size_t FindUnescaped(std::string_view text, char c) {
  // A backslash skips the character after it: in a\=b=c the search for '=' passes index 2 and
  // returns 4.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == c)
      return i;
  }
  return std::string_view::npos;
}

bool IsValidUtf8(std::string_view text) {
  // Text is accepted when the trip to UTF-16 and back gives the same bytes; a sequence that the
  // conversion alters is refused.
  return CString::FromUtf8(text).ToUtf8() == text;
}

// Parses the file's text. Returns the reason of the first fault, if any.
std::optional<std::string> Parse(const std::string& text, Sections& sections) {
  std::istringstream in(text);
  std::string line;
  // The pointer stays valid while further sections are added, since a std::map does not move its
  // elements.
  Entries* section = nullptr;
  for (int number = 1; std::getline(in, line); ++number) {
    auto fault = [&](std::string_view what) {
      return "line " + std::to_string(number) + ": " + std::string(what);
    };
    // getline leaves the carriage return of a CRLF line end. Dropping it loses nothing of a saved
    // value, where Escape writes that character as \r.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    if (!IsValidUtf8(line))
      return fault("not UTF-8 text");
    if (line[0] == '[') {
      std::string_view body = std::string_view(line).substr(1);
      // The closing bracket must be the last character: "[A]" passes, "[A] x" is refused.
      size_t close = FindUnescaped(body, ']');
      if (close == std::string_view::npos || close + 1 != body.size())
        return fault("a section name must end with ']'");
      auto name = Unescape(body.substr(0, close));
      if (!name)
        return fault("unknown escape in the section name");
      // A section named twice goes on filling the same entries, and an entry given twice keeps its
      // later value.
      section = &sections[*name];
      continue;
    }
    // Blanks around the sign are not trimmed: "Width = 688" sets an entry whose name ends in a
    // blank, and its value begins with one.
    size_t equals = FindUnescaped(line, '=');
    if (equals == std::string::npos)
      return fault("expected \"[section]\" or \"entry=value\"");
    if (!section)
      return fault("entry before the first section");
    auto entry = Unescape(std::string_view(line).substr(0, equals));
    auto value = Unescape(std::string_view(line).substr(equals + 1));
    if (!entry || !value)
      return fault("unknown escape");
    (*section)[*entry] = *value;
  }
  return std::nullopt;
}

void Report(const CString& message) {
  std::cerr << "rpadmin: " << message << '\n';
}

// Reads the file into the state. Called with the state's lock held.
void Load(ProfileState& state, const fs::path& path) {
  // Set before the file is read, so that a missing or refused file is not read and reported again
  // at each access.
  state.loaded = true;
  state.path = path;
  state.sections.clear();
  state.loadError.Empty();
  state.keepCorruptFile = false;
  state.unsaved = false;

  // Only a missing file means no settings; a directory that cannot be
  // searched is reported with its real cause. Nothing but a regular file is
  // opened (a FIFO would block the open).
  struct stat st {};
  std::string text;
  std::optional<std::string> fault;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return;
    fault = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    fault = "is not a regular file";
  } else if (std::ifstream file(path, std::ios::binary); !file) {
    fault = std::string("cannot be read: ") + std::strerror(errno);
  } else {
    std::ostringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    fault = Parse(text, state.sections);
  }
  if (!fault)
    return;
  state.sections.clear();
  state.keepCorruptFile = true;
  state.loadError = CString::FromUtf8("settings file " + path.string() + ": " + *fault +
                                      "; its settings are ignored");
  Report(state.loadError);
}

// The caller must hold the lock. A new path discards the values in memory, including those whose
// save failed.
ProfileState& Loaded(ProfileState& state) {
  fs::path path = CurrentPath();
  if (!state.loaded || path != state.path)
    Load(state, path);
  return state;
}

// Sections and entries come out in the order of the maps, sorted by name. Comments and blank lines
// of a file edited by hand are not kept.
std::string Serialize(const Sections& sections) {
  std::string out = "# rpadmin settings\n";
  for (const auto& [name, entries] : sections) {
    out += '[' + Escape(name, true) + "]\n";
    for (const auto& [entry, value] : entries)
      out += Escape(entry, true) + '=' + Escape(value, false) + '\n';
  }
  return out;
}

// Writes `text` to a temporary file beside `path`, syncs it and renames it
// over `path`. Returns the reason of a failure, if any.
std::optional<std::string> WriteAtomically(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return "cannot create " + path.parent_path().string() + ": " + ec.message();
  // The temporary file lies in the same directory because a rename replaces its target in one step
  // only within one file system. The process ID keeps the files of two running programs apart.
  fs::path temp = path;
  temp += ".tmp-" + std::to_string(getpid());
  // A new file of its own: never through a link planted under that name,
  // nor into a file that is there (a killed run's is removed first).
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return "cannot create " + temp.string() + ": " + std::strerror(errno);
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked: after 300 of 1000, the next round offers the
    // remaining 700.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // The reason is copied first, since the clean-up calls below can change errno.
      std::string reason = std::strerror(errno);
      ::close(fd);
      fs::remove(temp, ec);
      return "cannot write " + temp.string() + ": " + reason;
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the settings name on an
  // incomplete file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string reason = std::strerror(errno);
    fs::remove(temp, ec);
    return "cannot write " + temp.string() + ": " + reason;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string reason = std::strerror(errno);
    fs::remove(temp, ec);
    return "cannot replace " + path.string() + ": " + reason;
  }
  return std::nullopt;
}

bool Save(ProfileState& state) {
  if (state.keepCorruptFile) {
    fs::path aside = state.path;
    aside.replace_filename("settings.corrupt");
    std::error_code ec;
    // This replaces a settings.corrupt kept earlier. If the refused file has been removed
    // meanwhile, there is nothing to keep and the save goes on.
    fs::rename(state.path, aside, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      Report(CString::FromUtf8("cannot keep the refused settings file as " + aside.string() + ": " +
                               ec.message() + "; it is left unchanged"));
      // The flag stays set, so the refused file is not overwritten and the next write tries again
      // to move it.
      return false;
    }
    state.keepCorruptFile = false;
  }
  auto fault = WriteAtomically(state.path, Serialize(state.sections));
  // After a failure the maps hold values that the file lacks; this makes Write save again even
  // when it is given an equal value.
  state.unsaved = fault.has_value();
  if (!fault)
    return true;
  Report(CString::FromUtf8("settings not saved: " + *fault));
  return false;
}

// Returns a copy, or nothing when the section or entry is missing, which keeps a missing entry
// apart from an empty one.
std::optional<std::u16string> Find(ProfileState& state, const CString& section,
                                   const CString& entry) {
  auto s = state.sections.find(section.Str());
  if (s == state.sections.end())
    return std::nullopt;
  auto e = s->second.find(entry.Str());
  if (e == s->second.end())
    return std::nullopt;
  return e->second;
}

bool Write(const CString& section, const CString& entry, const CString& value) {
  ProfileState& state = State();
  std::lock_guard lock(state.mutex);
  // A value the file already holds is not written again: every run stores
  // the wizard's size and options, and a synced rewrite of an unchanged file
  // costs each run a disk flush.
  auto held = Find(Loaded(state), section, entry);
  // Equality with the value in memory proves nothing about the disk while either flag is set: if
  // saving 688 failed, writing 688 again must still save. A missing entry equals no value, so even
  // an empty string is stored for it.
  if (held == value.Str() && !state.unsaved && !state.keepCorruptFile)
    return true;
  state.sections[section.Str()][entry.Str()] = value.Str();
  return Save(state);
}

} // namespace

fs::path Profile::GetPath() {
  return CurrentPath();
}

void Profile::Reload() {
  ProfileState& state = State();
  std::lock_guard lock(state.mutex);
  // Only marks the state; the next access reads the file and drops what memory held, unsaved
  // values too.
  state.loaded = false;
}

CString Profile::GetLoadError() {
  ProfileState& state = State();
  std::lock_guard lock(state.mutex);
  // Goes through Loaded so that the error belongs to the file at the current path, even when
  // nothing has been read before.
  return Loaded(state).loadError;
}

int Profile::GetInt(const CString& section, const CString& entry, int defaultValue) {
  ProfileState& state = State();
  std::lock_guard lock(state.mutex);
  auto value = Find(Loaded(state), section, entry);
  if (!value)
    return defaultValue;
  std::string digits = CString(*value).ToUtf8();
  int result = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, result);
  // The whole text must be a number that fits an int: "12px" stops at 'p', "99999999999" is out of
  // range, and a leading blank or plus sign is not accepted; each gives the default.
  if (ec != std::errc() || ptr != end || digits.empty())
    return defaultValue;
  return result;
}

bool Profile::WriteInt(const CString& section, const CString& entry, int value) {
  // Integers are stored as decimal strings like any other value, so GetString can read them too.
  return Write(section, entry, CString::FromUtf8(std::to_string(value)));
}

CString Profile::GetString(const CString& section, const CString& entry,
                           const CString& defaultValue) {
  ProfileState& state = State();
  std::lock_guard lock(state.mutex);
  auto value = Find(Loaded(state), section, entry);
  return value ? CString(std::move(*value)) : defaultValue;
}

bool Profile::WriteString(const CString& section, const CString& entry, const CString& value) {
  return Write(section, entry, value);
}

// This function and the three below only forward to Profile, so both ways of access share one
// state and one lock.
int GetProfileInt(const CString& section, const CString& entry, int defaultValue) {
  return Profile::GetInt(section, entry, defaultValue);
}

bool WriteProfileInt(const CString& section, const CString& entry, int value) {
  return Profile::WriteInt(section, entry, value);
}

CString GetProfileString(const CString& section, const CString& entry,
                         const CString& defaultValue) {
  return Profile::GetString(section, entry, defaultValue);
}

bool WriteProfileString(const CString& section, const CString& entry, const CString& value) {
  return Profile::WriteString(section, entry, value);
}

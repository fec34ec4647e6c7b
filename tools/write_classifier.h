#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvandale::simulate {

/// How a file of a watched directory came to hold what it holds.
enum class Change {
  renamed,  ///< a whole file renamed over the name: a reader sees the old file or the new one
  inPlace,  ///< written at its name (an existing file rewritten, or a file created there and
            ///< then written): a reader can meet it empty or half written
  placed,   ///< a complete file given the name without a write (a hard or symbolic link)
  present,  ///< already there when the watch reached the directory; how it was written is unknown
  removed,  ///< removed, or renamed to another name
};

/// Words for `change` in the timeline: "renamed into place", "written in place", …
const char* describe(Change change);

struct FileChange {
  std::string name;
  Change change;

  bool operator==(const FileChange&) const = default;
};

/// Tells from a directory's inotify events how each file in it was written.
///
/// A rename over the name (IN_MOVED_TO) delivers a whole file at once. Everything else that
/// writes at the name is writing in place: an existing file that is modified (a truncating
/// open counts: it reports IN_MODIFY), or a new file that its creator opens at the name
/// (IN_CREATE, then IN_OPEN from the same system call) and writes; the write is complete at
/// IN_CLOSE_WRITE. A new name that nobody opens for writing is a link to a complete file.
/// Readers' opens (the program's polls, the watch's own reads) change nothing.
class WriteClassifier {
 public:
  /// Every event the classifier needs from the directory's watch.
  static constexpr std::uint32_t eventMask =
      IN_CREATE | IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

  /// One event of the directory's watch, for the file `name`; the change it completes, if any.
  std::optional<FileChange> event(std::uint32_t mask, const std::string& name);

  /// After the last event of one read: new names that nobody opened are complete links. A new
  /// file still open stays undecided until its next event.
  std::vector<FileChange> endOfBatch();

  /// Forgets every undecided file (the directory went away).
  void reset() { pending_.clear(); }

 private:
  enum class State {
    created,  ///< a new name, not opened since
    opened,   ///< a new name opened once since: by its creator, or by a reader
    writing,  ///< modified since its last complete version
  };
  std::map<std::string, State> pending_;
};

}  // namespace orvandale::simulate

/*
 * Follows one directory with a single non-blocking inotify descriptor, watching either the
 * directory itself or, while it is absent, its nearest existing ancestor. attach places whichever
 * watch fits. drain reads the queued events, passes file events through the write classifier to
 * `changed`, and calls attach again when the ancestor changes or the directory goes. The
 * classifier is reset whenever the directory's watch is dropped. Callers call start once and then
 * drain repeatedly; followAgain forces a fresh attach.
 */
#include "tools/directory_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace orvandale::simulate {

DirectoryWatch::DirectoryWatch(fs::path directory, std::function<void(const FileChange&)> changed,
                               std::function<void(const std::string&)> say)
    : directory_(std::move(directory)),
      changed_(std::move(changed)),
      say_(std::move(say)),
      fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  // A failed init leaves fd_ negative, so usable reports false and start refuses before any watch
  // is added.
  if (fd_ < 0) std::perror("simulate-update: inotify_init1");
}

DirectoryWatch::~DirectoryWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool DirectoryWatch::start() { return usable() && attach(); }

bool DirectoryWatch::followAgain() {
  // Events already queued are told first, under the old watch; false here means a reattach inside
  // drain already failed.
  if (!drain(0)) return false;
  if (directoryWatch_ >= 0) {
    ::inotify_rm_watch(fd_, directoryWatch_);
    directoryWatch_ = -1;
    // State the classifier kept for files of the old directory must not carry over to the new one.
    classifier_.reset();
  }
  return attach();
}

bool DirectoryWatch::attach() {
  for (;;) {
    if (directoryWatch_ < 0) {
      // IN_ONLYDIR makes the add fail with ENOTDIR when the path is not a directory, which the
      // errno check below treats like a missing one.
      const int watch = ::inotify_add_watch(fd_, directory_.c_str(),
                                            WriteClassifier::eventMask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
      if (watch >= 0) {
        directoryWatch_ = watch;
        // With the directory itself watched, the ancestor watch has nothing left to announce.
        if (ancestorWatch_ >= 0) ::inotify_rm_watch(fd_, ancestorWatch_);
        ancestorWatch_ = -1;
        ancestor_.clear();
        say_(waiting_ ? directory_.string() + " appeared; watching it" : "watching " + directory_.string());
        waiting_ = false;
        // What was written before the watch took hold.
        std::error_code ignored;
        // The new watch sees only later changes, so the files already present are told now; a
        // listing error just yields fewer entries.
        for (const auto& entry : fs::directory_iterator(directory_, ignored)) {
          changed_({entry.path().filename().string(), Change::present});
        }
        return true;
      }
      if (errno != ENOENT && errno != ENOTDIR) {
        std::fprintf(stderr, "simulate-update: cannot watch %s: %s\n", directory_.c_str(), std::strerror(errno));
        return false;
      }
    }
    // Follow the nearest ancestor that exists until the next step down appears.
    fs::path ancestor = directory_.parent_path();
    std::error_code error;
    while (!fs::is_directory(ancestor, error) && ancestor.has_relative_path()) ancestor = ancestor.parent_path();
    // The first missing component below the ancestor; in the example, /a/b.
    fs::path next = ancestor / *directory_.lexically_relative(ancestor).begin();
    if (fs::exists(next, error) && !fs::is_directory(next, error)) {
      std::fprintf(stderr, "simulate-update: %s is not a directory\n", next.c_str());
      return false;
    }
    // Only a different ancestor is rewatched, so repeated attach calls neither replace the same
    // watch nor repeat the waiting line.
    if (ancestor != ancestor_) {
      if (ancestorWatch_ >= 0) ::inotify_rm_watch(fd_, ancestorWatch_);
      ancestorWatch_ = ::inotify_add_watch(fd_, ancestor.c_str(),
                                           IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
      if (ancestorWatch_ < 0) {
        std::fprintf(stderr, "simulate-update: cannot watch %s: %s\n", ancestor.c_str(), std::strerror(errno));
        return false;
      }
      ancestor_ = ancestor;
      if (!waiting_) say_("waiting for " + directory_.string() + " to appear (watching " + ancestor.string() + ")");
      waiting_ = true;
    }
    // The next step may have appeared before the ancestor's watch took hold.
    if (!fs::is_directory(next, error)) return true;
  }
}

bool DirectoryWatch::drain(int waitMs) {
  pollfd ready{fd_, POLLIN, 0};
  // A timeout (0) or a poll error (negative) both mean nothing to tell, not failure.
  if (::poll(&ready, 1, waitMs) <= 0) return true;
  // Aligned so that the cast below to inotify_event is valid.
  alignas(inotify_event) char buffer[64 * 1024];
  bool reattach = false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    // On the non-blocking descriptor read fails once the queue is empty, ending the batch.
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is the header followed by len name bytes.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) say_("too many changes at once: some were not seen");
      // Any ancestor event means the path must be looked at again; attach decides which watch now
      // fits.
      if (event->wd == ancestorWatch_ && ancestorWatch_ >= 0) {
        reattach = true;
      } else if (event->wd == directoryWatch_ && directoryWatch_ >= 0) {
        // IN_IGNORED comes when the kernel drops the watch itself.
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          ::inotify_rm_watch(fd_, directoryWatch_);
          directoryWatch_ = -1;
          classifier_.reset();
          say_("the exchange directory was removed");
          reattach = true;
        } else if (event->len > 0 && !(event->mask & IN_ISDIR)) {
          if (auto change = classifier_.event(event->mask, event->name)) changed_(*change);
        }
      }
    }
  }
  // Changes the classifier holds back until a read ends are told here, before any reattach reports
  // present files.
  for (const FileChange& change : classifier_.endOfBatch()) changed_(change);
  return !reattach || attach();
}

}  // namespace orvandale::simulate

/*
 * Wraps an inotify descriptor on one directory, so a test can wait for another process's file
 * events within a bound instead of sleeping. The constructor opens a nonblocking descriptor and
 * adds one watch. nextEvent reads raw bytes into pending_, polls until its deadline while not even
 * one event header is buffered, then cuts one record off the front. next, awaitOn and drain all go
 * through nextEvent, so they share pending_ and see events in the order they were read.
 */
#include "tests/support/file_events.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvandale::test_support {

// Nonblocking, so read returns EAGAIN instead of waiting and nextEvent keeps its own deadline.
// Close-on-exec keeps the descriptor out of the processes the test starts.
FileEvents::FileEvents(const std::filesystem::path& directory, std::uint32_t mask)
    : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  // EXPECT rather than ASSERT, because an ASSERT macro cannot be used in a constructor.
  EXPECT_GE(fd_, 0) << "inotify_init1: " << std::strerror(errno);
  if (fd_ >= 0) {
    EXPECT_GE(::inotify_add_watch(fd_, directory.c_str(), mask), 0) << "cannot watch " << directory;
  }
}

FileEvents::~FileEvents() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileEvents::Event> FileEvents::nextEvent(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // One read can bring several events, and their bytes stay in pending_ across calls. Reading goes
  // on only while less than one event header is buffered.
  while (pending_.size() < sizeof(inotify_event)) {
    char buffer[64 * 1024];
    const ssize_t got = fd_ < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    // EAGAIN (nothing yet) and EINTR lead to a wait. Any other read error ends the call with no
    // event.
    if (got < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Sleeps until the descriptor is readable or the time left runs out, then the loop reads
    // again.
    pollfd readable{fd_, POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()));
  }
  inotify_event event;
  std::memcpy(&event, pending_.data(), sizeof event);
  // A record is the fixed header plus len bytes of name, padded with NULs. The string stops at the
  // first NUL, and the whole record, padding included, is erased.
  const std::size_t size = sizeof(inotify_event) + event.len;
  std::string name = event.len > 0 ? std::string(pending_.data() + sizeof(inotify_event)) : std::string();
  pending_.erase(0, size);
  return Event{std::move(name), event.mask};
}

std::optional<std::string> FileEvents::next(std::chrono::milliseconds bound) {
  std::optional<Event> event = nextEvent(bound);
  if (!event) return std::nullopt;
  return std::move(event->name);
}

bool FileEvents::awaitOn(const std::string& name, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed, a zero bound still takes an event that is already buffered or
    // readable before giving up.
    const std::optional<std::string> got = next(left.count() > 0 ? left : std::chrono::milliseconds(0));
    if (!got) return false;
    if (*got == name) return true;
  }
}

// Each call with a zero bound takes one event that is already there, so the loop stops at the
// first empty wait.
void FileEvents::drain() {
  while (next(std::chrono::milliseconds(0))) {
  }
}

}  // namespace orvandale::test_support

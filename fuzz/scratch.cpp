/*
 * Shared helpers for the fuzz targets. `check` turns a broken promise into an abort, which the
 * fuzzer records as a crash. `scratchDirectory` makes one temporary directory per process, and the
 * other helpers write, read, parse and list files with raw POSIX calls.
 */
#include "fuzz/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace orvandale::fuzz {

void check(bool holds, std::string_view promise) {
  if (holds) return;
  // The promise is a string_view and need not end in a NUL, so its length bounds the print.
  std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(promise.size()), promise.data());
  std::abort();
}

namespace {

// Made at first use; removed by its destructor when the process exits normally.
class Scratch {
 public:
  Scratch() {
    // mkdtemp replaces the six X's in place, which is why the pattern's own buffer is passed and
    // then kept as the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvandale-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
    path = pattern;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& scratchDirectory() {
  // The directory is made at the first call and removed at normal exit; an abort from `check`
  // skips the removal and leaves it behind.
  static const Scratch scratch;
  return scratch.path;
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "the fuzz target can write its input");
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried, and a short write loops on the rest.
    if (written < 0 && errno == EINTR) continue;
    check(written > 0, "the fuzz target can write its input");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

std::string readBytes(const std::filesystem::path& path, bool* found) {
  std::string content;
  // O_NONBLOCK lets the open of a FIFO with no writer return at once instead of waiting.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // `found` reports only whether the open succeeded, so an empty file still counts as found.
  if (found != nullptr) *found = fd >= 0;
  if (fd < 0) return content;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    // Zero is end of file; any other error ends the read with whatever was gathered so far.
    if (got <= 0) break;
    content.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

nlohmann::json wholeParse(std::string_view text) {
  // Any NUL byte makes the text count as unparsed, the same discarded value a failed parse gives.
  if (text.find('\0') != std::string_view::npos) return nlohmann::json(nlohmann::json::value_t::discarded);
  // With exceptions off, a parse failure gives a discarded value instead of throwing.
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::set<std::string> entryNames(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

void emptyDirectory(const std::filesystem::path& directory) {
  // remove_all removes a symlink itself, not what it points to.
  for (const auto& entry : std::filesystem::directory_iterator(directory)) std::filesystem::remove_all(entry.path());
}

}  // namespace orvandale::fuzz

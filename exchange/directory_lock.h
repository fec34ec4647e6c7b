#pragma once

#include <filesystem>

namespace orvandale::exchange {

/// The exchange directory taken for this process's life: one status program per update. The
/// lock is an advisory lock (flock) on the directory itself, so it leaves no file behind and
/// goes with the process, however it ends.
class DirectoryLock {
 public:
  enum class Outcome {
    taken,          ///< this process holds the directory now
    heldByAnother,  ///< another process holds it: a second status program on one update
    unguarded,      ///< no lock to be had (no directory this process may open, a file system
                    ///< without locks): nothing is held, and the program runs as before
  };

  /// Takes the lock on `directory` without waiting.
  explicit DirectoryLock(const std::filesystem::path& directory);
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  Outcome outcome() const { return outcome_; }

 private:
  int fd_ = -1;
  Outcome outcome_ = Outcome::unguarded;
};

}  // namespace orvandale::exchange

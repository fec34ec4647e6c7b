#include "exchange/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace orvandale::exchange {

DirectoryLock::DirectoryLock(const std::filesystem::path& directory) {
  fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int taken;
  do {
    taken = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken == 0) {
    outcome_ = Outcome::taken;
    return;
  }
  // Any other failure (a file system without locks) leaves the directory as it was before
  // there was a lock: usable, unguarded.
  outcome_ = errno == EWOULDBLOCK ? Outcome::heldByAnother : Outcome::unguarded;
  ::close(fd_);
  fd_ = -1;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvandale::exchange

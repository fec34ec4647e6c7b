/*
 * Stats a path and returns the device and inode of the directory it names, or nothing otherwise.
 */
#include "exchange/directory_identity.h"

#include <sys/stat.h>

namespace orvandale::exchange {

std::optional<DirectoryIdentity> directoryIdentity(const std::filesystem::path& directory) {
  struct stat info {};
  // stat follows symlinks, so a link to a directory yields its target's identity.
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return DirectoryIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace orvandale::exchange

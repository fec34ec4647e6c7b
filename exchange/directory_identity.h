#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvandale::exchange {

/// Which directory a path names now: the same identity means the same directory, not one
/// made again or swapped in under its name.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const DirectoryIdentity&) const = default;
};

/// The identity of the directory `directory` names; nothing when it names no directory now.
std::optional<DirectoryIdentity> directoryIdentity(const std::filesystem::path& directory);

}  // namespace orvandale::exchange

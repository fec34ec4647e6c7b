#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvandale {

/// Every byte of the file `path` as it is read now, or nothing when it cannot be opened. For
/// the tools and the tests, which read files the program and the updater wrote; the program
/// itself reads through exchange/json_file.h.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace orvandale

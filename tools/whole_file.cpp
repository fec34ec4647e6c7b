/*
 * Reads every byte of a file, opened in binary mode, into a string, or gives nothing when it
 * cannot be opened.
 */
#include "tools/whole_file.h"

#include <fstream>
#include <iterator>

namespace orvandale {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvandale

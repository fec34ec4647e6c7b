/*
 * Filesystem helpers for tests: a temporary directory that removes itself, writes that fail the
 * running test through gtest assertions, and reads that turn a missing file into a marker string.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <fstream>

#include "tools/whole_file.h"

namespace orvandale::test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvandale-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so the buffer holds the created name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave a directory without write permission behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // ASSERT_TRUE returns only from this function, so a caller carries on after a failed write.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void replaceFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path beside = path;
  beside += ".writing";
  writeFile(beside, content);
  std::error_code error;
  // rename replaces an existing `path` in one step on POSIX systems.
  std::filesystem::rename(beside, path, error);
  ASSERT_FALSE(error) << "cannot rename " << beside << " over " << path << ": " << error.message();
}

std::string readFile(const std::filesystem::path& path) { return readWholeFile(path).value_or("<missing>"); }

std::set<std::string> entryNames(const std::filesystem::path& directory) {
  std::set<std::string> names;
  std::error_code error;
  // A missing directory sets `error` and yields an empty set rather than throwing.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace orvandale::test_support

/*
 * Checks that a new directory swapped in under an existing name gets a different identity, while
 * the original keeps its own.
 */
#include "exchange/directory_identity.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orvandale::exchange {
namespace {

using test_support::TempDir;

TEST(DirectoryIdentityTest, ADirectoryMadeAgainUnderItsNameIsAnotherDirectory) {
  TempDir root;
  const std::filesystem::path dir = root / "exchange";
  std::filesystem::create_directory(dir);
  const auto first = directoryIdentity(dir);
  ASSERT_TRUE(first);
  EXPECT_EQ(directoryIdentity(dir), first);
  std::filesystem::create_directory(root / "new");
  // The two renames put a different directory under the same path without deleting the first one.
  std::filesystem::rename(dir, root / "old");
  std::filesystem::rename(root / "new", dir);
  const auto second = directoryIdentity(dir);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  // The original, moved aside, still has the first identity, so identity follows the directory and
  // not its path.
  EXPECT_EQ(directoryIdentity(root / "old"), first);
  EXPECT_EQ(directoryIdentity(root / "gone"), std::nullopt);
}

}  // namespace
}  // namespace orvandale::exchange

// The names the updater relies on: a change to one of them breaks every updater there is.

#include "exchange/file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvandale::exchange {
namespace {

// Pins each name constant to its literal text, so any change to a name's value fails here.
TEST(FileNamesTest, TheExchangeDirectorysFilesKeepTheirNames) {
  const struct {
    const char* name;
    std::string expected;
  } files[] = {
      {sessionFileName, "session.json"}, {statusFileName, "status.json"},     {readyFileName, "ready.json"},
      {displayFileName, "display.json"}, {finishedFileName, "finished.json"},
  };
  for (const auto& file : files) EXPECT_EQ(file.name, file.expected);
}

TEST(FileNamesTest, TheProgramsRecordsAreItsThreeFiles) {
  for (const char* name : {readyFileName, displayFileName, finishedFileName})
    EXPECT_TRUE(isProgramFileName(name)) << name;
  // A hidden temporary name and a suffixed name must not count: only the exact three record names
  // belong to the program.
  for (const char* name :
       {sessionFileName, statusFileName, "installing.png", ".display.json.a1B2c3", "ready.json.new"}) {
    EXPECT_FALSE(isProgramFileName(name)) << name;
  }
}

// Only a slash or a NUL in the resulting name refuses a phase, so the empty phase gives ".png" and
// ".." gives "...png".
TEST(FileNamesTest, ASnapshotIsNamedAfterItsPhaseAsGivenWhenThatNamesAFileOfTheDirectory) {
  const struct {
    std::string phase;
    std::optional<std::string> name;  // nothing: the phase gets no snapshot
  } cases[] = {
      {"installing", "installing.png"},
      {"", ".png"},
      {"..", "...png"},
      {"Installing update…", "Installing update….png"},
      {"../outside", std::nullopt},
      {"sub/inside", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    EXPECT_EQ(snapshotFileName(c.phase), c.name);
    // Every name that snapshotFileName gives must also be recognised as a snapshot name.
    if (c.name) {
      EXPECT_TRUE(isSnapshotFileName(*c.name));
    }
  }
  // The suffix test is case-sensitive and anchored at the end: ".PNG", a trailing ".tmp" and a
  // bare "png" all fail.
  for (const char* other : {"display.json", "installing.PNG", "installing.png.tmp", "png"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(isSnapshotFileName(other));
  }
}

}  // namespace
}  // namespace orvandale::exchange

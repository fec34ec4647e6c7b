// The names the updater relies on: a change to one of them breaks every updater there is.

#include "exchange/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace orvandale::exchange {
namespace {

TEST(FileNamesTest, TheExchangeDirectorysFilesKeepTheirNames) {
  const struct {
    const char* name;
    std::string expected;
  } files[] = {
      {sessionFileName, "session.json"},   {statusFileName, "status.json"},     {readyFileName, "ready.json"},
      {displayFileName, "display.json"},   {finishedFileName, "finished.json"},
  };
  for (const auto& file : files) EXPECT_EQ(file.name, file.expected);
}

TEST(FileNamesTest, ASnapshotIsNamedAfterItsPhaseAsGiven) {
  const struct {
    const char* phase;
    const char* name;
  } cases[] = {
      {"installing", "installing.png"},
      {"", ".png"},
      {"Installing update…", "Installing update….png"},
      {"../outside", "../outside.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    EXPECT_EQ(snapshotFileName(c.phase), c.name);
    EXPECT_TRUE(isSnapshotFileName(snapshotFileName(c.phase)));
  }
  for (const char* other : {"display.json", "installing.PNG", "installing.png.tmp", "png"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(isSnapshotFileName(other));
  }
}

}  // namespace
}  // namespace orvandale::exchange

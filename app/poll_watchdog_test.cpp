// The watchdog on real files: while the polls come in time it does nothing; once one is overdue
// it acts on "complete" as the poll would have, and ends the process.

#include "app/poll_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/temp_dir.h"

namespace orvandale {
namespace {

using namespace std::chrono_literals;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

constexpr auto interval = 100ms;

TEST(PollWatchdogTest, PollsInTimeKeepItStillWhateverStatusJsonSays) {
  TempDir dir;
  writeFile(dir / "status.json", R"({"phase":"complete"})");
  std::atomic<int> overdue{0};
  {
    PollWatchdog watchdog(dir.path(), interval, [&overdue] { ++overdue; });
    for (int i = 0; i < 15; ++i) {
      watchdog.pollStarted();
      std::this_thread::sleep_for(interval);
    }
  }
  EXPECT_EQ(overdue.load(), 0);
  EXPECT_EQ(readFile(dir / "finished.json"), "<missing>");
}

TEST(PollWatchdogTest, NothingIsOverdueBeforeTheFirstPollOrAfterStandingDown) {
  TempDir dir;
  writeFile(dir / "status.json", R"({"phase":"complete"})");
  std::atomic<int> overdue{0};
  {
    PollWatchdog watchdog(dir.path(), interval, [&overdue] { ++overdue; });
    std::this_thread::sleep_for(5 * interval);  // the launch taking its time
    watchdog.pollStarted();
    watchdog.standDown();
    std::this_thread::sleep_for(5 * interval);
  }
  EXPECT_EQ(overdue.load(), 0);
  EXPECT_EQ(readFile(dir / "finished.json"), "<missing>");
}

// A main thread held up after its poll: the watchdog reads status.json once per interval, and
// on "complete" writes finished.json and ends the process with status 0.
TEST(PollWatchdogDeathTest, AnOverduePollLeavesCompleteToTheWatchdog) {
  TempDir dir;
  writeFile(dir / "status.json", R"({"phase":"installing"})");
  EXPECT_EXIT(
      {
        std::atomic<int> overdue{0};
        PollWatchdog watchdog(dir.path(), interval, [&overdue] { ++overdue; });
        watchdog.pollStarted();
        std::this_thread::sleep_for(interval + PollWatchdog::grace + 3 * interval);
        // Overdue and read several times, "installing" each time: the process goes on.
        if (overdue.load() < 2) std::_Exit(3);
        writeFile(dir / "status.json", R"({"phase":"complete"})");
        std::this_thread::sleep_for(10s);
        std::_Exit(4);  // the watchdog did not end it
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile(dir / "finished.json"), R"({"phase":"complete"})");
}

}  // namespace
}  // namespace orvandale

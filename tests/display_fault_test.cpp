// The real program on a real display that fails it: the X server or the Wayland compositor
// killed while display.json is being replaced. Whichever thread of the program notices, it
// leaves no temporary file and ends with the status of a display gone, not that of bad input.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/inotify.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "tests/support/file_events.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/updater.h"
#include "tests/support/weston.h"
#include "tests/support/xvfb.h"

namespace orvandale {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::entryNames;
using test_support::FileEvents;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

constexpr auto hangBound = std::chrono::milliseconds(60s);
constexpr int displayGoneStatus = 2;

// The names in `directory` that start with a dot: a temporary file left behind.
std::set<std::string> temporaryFiles(const fs::path& directory) {
  std::set<std::string> names;
  for (const std::string& name : entryNames(directory)) {
    if (name.starts_with(".")) names.insert(name);
  }
  return names;
}

// A display of one kind, made afresh for each round, that the test can kill.
struct Display {
  const char* name;
  // Starts the display; the environment that reaches it, or a reason to skip.
  std::function<std::string(std::map<std::string, std::optional<std::string>>& environment)> start;
  std::function<void()> kill;
  std::function<void()> stop;
};

std::unique_ptr<test_support::XvfbServer> xvfb;
std::unique_ptr<test_support::WestonServer> weston;

const Display displays[] = {
    {"X11",
     [](auto& environment) {
       xvfb = std::make_unique<test_support::XvfbServer>();
       if (xvfb->display().empty()) return std::string("Xvfb did not start");
       environment = {{"DISPLAY", xvfb->display()}, {"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", std::nullopt}};
       return std::string();
     },
     [] { xvfb->signal(SIGKILL); }, [] { xvfb.reset(); }},
    {"Wayland",
     [](auto& environment) {
       weston = std::make_unique<test_support::WestonServer>(ORVANDALE_WESTON_DRIVER);
       if (!weston->installed()) return weston->failure();
       EXPECT_EQ(weston->failure(), "");  // fails the test, which then goes no further
       if (!weston->failure().empty()) return weston->failure();
       environment = weston->clientEnvironment();
       return std::string();
     },
     [] { weston->signal(SIGKILL); }, [] { weston.reset(); }},
};

void PrintTo(const Display& display, std::ostream* out) { *out << display.name; }

class DisplayGoneTest : public ::testing::TestWithParam<Display> {};

TEST_P(DisplayGoneTest, LeavesNoTemporaryFileAndEndsWithTheStatusOfADisplayGone) {
  // A long phase makes display.json long to write, and the display goes as it is written.
  // (A phase the program does not know is shown with the texts of "preparing", so the window
  // has no long text to lay out.)
  const std::string phase(4'000'000, 'p');
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::map<std::string, std::optional<std::string>> environment;
    const std::string skip = GetParam().start(environment);
    if (!skip.empty()) GTEST_SKIP() << skip;
    TempDir dir;
    writeFile(dir / "session.json", test_support::sessionStartedAgo());
    writeFile(dir / "status.json", nlohmann::json{{"phase", phase}}.dump());
    FileEvents creations(dir.path(), IN_CREATE);
    ChildProcess program({ORVANDALE_PROGRAM, dir.path().string()}, ChildProcess::Options{.environment = environment});

    std::optional<std::string> created;
    while ((created = creations.next(hangBound)) && !created->starts_with(".display.json.")) {
    }
    ASSERT_TRUE(created) << "display.json was never written";
    GetParam().kill();
    EXPECT_EQ(program.wait(hangBound), displayGoneStatus);
    EXPECT_EQ(program.standardOutput() + program.standardError(), "");
    EXPECT_EQ(temporaryFiles(dir.path()), std::set<std::string>{}) << "a write was cut off";
    EXPECT_TRUE(fs::exists(dir / "ready.json"));
    GetParam().stop();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DisplayGoneTest, ::testing::ValuesIn(displays),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HungDisplayTest, CompleteEndsTheProgramWhileTheXServerIsStopped) {
  test_support::XvfbServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  TempDir dir;
  writeFile(dir / "session.json", test_support::sessionStartedAgo());
  writeFile(dir / "status.json", R"({"phase":"installing"})");
  ChildProcess program({ORVANDALE_PROGRAM, dir.path().string()},
                       ChildProcess::Options{.environment = {{"DISPLAY", server.display()},
                                                             {"QT_QPA_PLATFORM", "xcb"},
                                                             {"WAYLAND_DISPLAY", std::nullopt}}});
  ASSERT_TRUE(test_support::waitForFile(dir / "display.json", hangBound)) << "the program showed no window";

  // The server stops; the spinner's drawing soon fills the connection and the main thread
  // waits in a write to it.
  ASSERT_TRUE(server.signal(SIGSTOP));
  std::this_thread::sleep_for(3s);
  test_support::replaceFile(dir / "status.json", R"({"phase":"complete"})");
  const auto written = std::chrono::steady_clock::now();
  const std::optional<int> status = program.wait(hangBound);
  const auto ended = std::chrono::steady_clock::now() - written;
  server.signal(SIGCONT);
  std::cout << "\"complete\" ended the program " << std::chrono::duration_cast<std::chrono::milliseconds>(ended).count()
            << " ms after it was written, the X server stopped\n";
  EXPECT_EQ(status, 0);
  EXPECT_LT(ended, 2500ms) << "the end waited for the display";
  EXPECT_EQ(readFile(dir / "finished.json"), R"({"phase":"complete"})");
  EXPECT_EQ(temporaryFiles(dir.path()), std::set<std::string>{});
  EXPECT_EQ(program.standardOutput() + program.standardError(), "");
}

}  // namespace
}  // namespace orvandale

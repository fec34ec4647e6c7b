// The real program in a real X11 window on an Xvfb display of the test's own: the window
// system's close request and clicks on the window, as a user gives them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/updater.h"
#include "tests/support/xvfb.h"

namespace orvandale {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::entryNames;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

class X11Test;

// A close control of the window as a user works it.
struct CloseControl {
  const char* name;
  std::function<void(X11Test&)> use;
};

void PrintTo(const CloseControl& control, std::ostream* out) { *out << control.name; }

class X11Test : public ::testing::TestWithParam<CloseControl> {
 public:
  void SetUp() override {
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    ASSERT_EQ(run({"xdotool", "getdisplaygeometry"}), 0) << "xdotool cannot reach the display";
    writeFile(dir / "session.json", test_support::sessionStartedAgo());
    writeFile(dir / "status.json", R"({"phase":"installing"})");
    program =
        std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDALE_PROGRAM, dir.path().string()}, onDisplay());
    ASSERT_TRUE(test_support::waitForFile(dir / "ready.json", 10s));
    ASSERT_TRUE(test_support::waitForFile(dir / "display.json", 5s));
    window = std::to_string(nlohmann::json::parse(readFile(dir / "ready.json")).at("windowId").get<std::int64_t>());
  }

  ChildProcess::Options onDisplay() const {
    return {.environment = {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}}};
  }

  // Runs a tool of the test on the display; its exit status.
  int run(const std::vector<std::string>& argv) const {
    ChildProcess tool(argv, onDisplay());
    return tool.wait(10s).value_or(-1);
  }

  void sendCloseRequest() const { ASSERT_EQ(run({ORVANDALE_SEND_CLOSE_REQUEST, window}), 0); }

  // Clicks down the left part of the window, where the close button stands when it is shown;
  // stops when the program ends. Clicks anywhere else on the window do nothing. The pointer
  // rests a moment before each click, as a user's does: Qt takes the press where the pointer
  // was last seen to enter.
  void clickDownTheColumn() const {
    for (int y = 20; y < 230 && program->running(); y += 6) {
      // Once a click has ended the program, xdotool may find the window gone and fail.
      run({"xdotool", "mousemove", "--window", window, "60", std::to_string(y), "sleep", "0.05", "click", "1"});
    }
  }

  void allowClosingByAnError() {
    writeFile(dir / "status.json", R"({"phase":"error","message":"Disk full"})");
    for (int i = 0; i < 100 && nlohmann::json::parse(readFile(dir / "display.json")).at("phase") != "error"; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(nlohmann::json::parse(readFile(dir / "display.json")).at("canClose"), true);
    std::this_thread::sleep_for(200ms);  // the button is laid out and drawn
  }

  // What the directory holds, file by file.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> contents;
    for (const std::string& name : entryNames(dir.path())) contents[name] = readFile(dir / name);
    return contents;
  }

  void tryKeys() const {
    run({"xdotool", "windowfocus", "--sync", window});
    for (const char* keys : {"Escape", "ctrl+q", "ctrl+w", "Return", "space"}) {
      EXPECT_EQ(run({"xdotool", "key", "--window", window, keys}), 0) << keys;
    }
  }

  test_support::XvfbServer xvfb;
  TempDir dir;
  std::unique_ptr<ChildProcess> program;
  std::string window;
};

// Each control does nothing while closing is not allowed, and ends the program, writing
// nothing, once it is. The program has no keyboard command of its own for closing or quitting.
TEST_P(X11Test, ACloseControlIsRefusedUntilClosingIsAllowedThenEndsTheProgram) {
  const auto before = files();
  tryKeys();
  GetParam().use(*this);
  EXPECT_FALSE(program->wait(1500ms).has_value()) << "the window closed while closing was not allowed";
  EXPECT_EQ(files(), before) << "a refused close wrote something";

  allowClosingByAnError();
  const auto allowed = files();
  GetParam().use(*this);
  EXPECT_EQ(program->wait(5s), 0);
  EXPECT_EQ(files(), allowed) << "closing wrote something";
  EXPECT_EQ(program->standardOutput() + program->standardError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Controls, X11Test,
    ::testing::Values(CloseControl{"close_box", [](X11Test& test) { test.sendCloseRequest(); }},
                      CloseControl{"close_button", [](X11Test& test) { test.clickDownTheColumn(); }}),
    [](const ::testing::TestParamInfo<CloseControl>& info) { return std::string(info.param.name); });

// Xft.dpi, which the desktop sets (GNOME's settings daemon puts its large-text factor into it):
// Qt scales the whole window by it, snapshot included, which records its resolution. GNOME's
// factor is then not applied a second time.
TEST(X11ScaleTest, XftDpiScalesTheWholeWindowOnceEvenUnderGnomesLargeText) {
  test_support::XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  TempDir dir, config;
  writeFile(config / "resources", "Xft.dpi: 144\n");
  std::filesystem::create_directories(config / "glib-2.0/settings");
  writeFile(config / "glib-2.0/settings/keyfile", "[org/gnome/desktop/interface]\ntext-scaling-factor=1.5\n");
  const ChildProcess::Options options{.environment = {{"DISPLAY", xvfb.display()},
                                                      {"QT_QPA_PLATFORM", "xcb"},
                                                      {"XDG_CURRENT_DESKTOP", "GNOME"},
                                                      {"XDG_CONFIG_HOME", config.path().string()},
                                                      {"GSETTINGS_BACKEND", "keyfile"},
                                                      // Under the sanitizers: GTK's lasting set-up, which
                                                      // Qt's GTK theme starts on GNOME where it is
                                                      // installed, is known by its caller only on a
                                                      // whole stack (tests/lsan.supp).
                                                      {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"}}};
  // A session's own clients stay connected; without one, the server would reset as xrdb leaves
  // and forget the resource.
  ChildProcess session({"xprop", "-root", "-spy"}, options);
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        ChildProcess merge({"xrdb", "-merge", (config / "resources").string()}, options);
        if (merge.wait(10s) != 0) return false;
        ChildProcess query({"xrdb", "-query"}, options);
        return query.wait(10s) == 0 && query.standardOutput().find("Xft.dpi") != std::string::npos;
      },
      10s))
      << "the resource did not stay";

  writeFile(dir / "session.json", test_support::sessionStartedAgo(0s, /*capture=*/true));
  writeFile(dir / "status.json", R"({"phase":"installing"})");
  ChildProcess program({ORVANDALE_PROGRAM, dir.path().string()}, options);
  ASSERT_TRUE(test_support::waitForFile(dir / "installing.png", 10s));
  writeFile(dir / "status.json", R"({"phase":"complete"})");
  EXPECT_EQ(program.wait(10s), 0);
  const std::string png = readFile(dir / "installing.png");
  EXPECT_EQ(test_support::pngSize(png), std::make_pair(750u, 345u));
  // The pHYs chunk: pixels per metre across and down, then the unit (1: the metre).
  const std::size_t physical = png.find("pHYs");
  ASSERT_NE(physical, std::string::npos) << "no resolution recorded";
  const auto word = [&png](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  EXPECT_NEAR(word(physical + 4) * 0.0254, 144, 0.5);
  EXPECT_EQ(word(physical + 4), word(physical + 8));
}

}  // namespace
}  // namespace orvandale

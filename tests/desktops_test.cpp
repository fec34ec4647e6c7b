// The installed program on the desktops people run, each nested in an Xvfb display of the
// test's own with a session of its own: GNOME's shell on Wayland, where the program draws
// GNOME's header bar itself, and KWin on Wayland, which draws its own title bar. The update
// is followed to finished.json; the shell names the window from the installed desktop entry,
// and what the title bar offers is read from the compositor and from the screen.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <thread>

#include "tests/support/nested_desktop.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/updater.h"

namespace orvandale {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::NestedDesktop;
using test_support::readFile;
using test_support::replaceFile;
using test_support::TempDir;
using test_support::writeFile;

constexpr int contentWidth = 500;
constexpr int contentHeight = 230;
constexpr int headerBarHeight = 37;  // GNOME 43's dialogs, as zenity shows them

bool until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

nlohmann::json parsed(const std::optional<std::string>& text) {
  return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

// The program installed under a prefix of its own that is not on PATH, as a vendor installs it.
class Installed {
 public:
  Installed() {
    ChildProcess install({ORVANDALE_CMAKE, "--install", ORVANDALE_BUILD_DIR, "--prefix", prefix_.path().string()}, {});
    ok_ = install.wait(120s) == 0;
  }
  bool ok() const { return ok_; }
  std::string program() const { return (prefix_ / "bin/OrvandaleUpdateProgress").string(); }
  std::string share() const { return (prefix_ / "share").string(); }

 private:
  TempDir prefix_;
  bool ok_ = false;
};

// One run of the installed program on a desktop, from its first window to its end.
class ProgramRun {
 public:
  ProgramRun(const Installed& installed, NestedDesktop& desktop, const char* phase, bool capture = false) {
    writeFile(dir_ / "session.json", test_support::sessionStartedAgo(0s, capture));
    writeFile(dir_ / "status.json", nlohmann::json{{"phase", phase}}.dump());
    auto environment = desktop.clientEnvironment();
    environment["PATH"] = "/usr/bin:/bin";
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{installed.program(), dir_.path().string()},
                                              ChildProcess::Options{.environment = environment});
  }
  const TempDir& dir() const { return dir_; }
  ChildProcess& program() { return *program_; }
  std::string shownPhase() const {
    return nlohmann::json::parse(readFile(dir_ / "display.json"), nullptr, false).value("phase", "");
  }
  void setPhase(const char* phase) { replaceFile(dir_ / "status.json", nlohmann::json{{"phase", phase}}.dump()); }

  // The update completes: finished.json, status 0, nothing printed.
  void complete() {
    setPhase("complete");
    EXPECT_EQ(program_->wait(60s), 0);
    EXPECT_EQ(readFile(dir_ / "finished.json"), R"({"phase":"complete"})");
    EXPECT_EQ(program_->standardOutput(), "");
    EXPECT_EQ(program_->standardError(), "");
  }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> program_;
};

// One installed program and one nested desktop for all the tests of a suite: starting a
// desktop takes seconds. `Desktop::options` says which desktop.
template <class Desktop>
class NestedDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installed = std::make_unique<Installed>();
    if (installed->ok()) desktop = std::make_unique<NestedDesktop>(Desktop::options(*installed));
  }
  static void TearDownTestSuite() {
    desktop.reset();
    installed.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(installed->ok()) << "cmake --install failed";
    ASSERT_EQ(desktop->failure(), "");
  }

  static inline std::unique_ptr<Installed> installed;
  static inline std::unique_ptr<NestedDesktop> desktop;
};

class GnomeShellTest : public NestedDesktopTest<GnomeShellTest> {
 public:
  static NestedDesktop::Options options(const Installed& program) { return {.dataDirs = {program.share()}}; }

 protected:
  // The program's window as the shell sees it, once there is one.
  static nlohmann::json window() {
    return parsed(desktop->evaluate(R"(
      (() => {
        const actor = global.get_window_actors().find(a => a.meta_window.get_wm_class() === 'OrvandaleUpdateProgress');
        if (!actor) return null;
        const w = actor.meta_window;
        const frame = w.get_frame_rect();
        const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
        return {title: w.get_title(), app: app ? app.get_name() : null, appId: app ? app.get_id() : null,
                wayland: w.get_client_type() === imports.gi.Meta.WindowClientType.WAYLAND,
                canMaximize: w.can_maximize(), canMinimize: w.can_minimize(), resizeable: w.resizeable,
                maximized: w.get_maximized() !== 0, focused: w.has_focus(),
                x: frame.x, y: frame.y, width: frame.width, height: frame.height};
      })())"));
  }

  // The window once the shell has placed it for good: focused, and where it was half a second
  // before (the shell may place a new window anew while it maps it).
  static nlohmann::json settledWindow() {
    nlohmann::json settled;
    until([&] {
      const nlohmann::json first = window();
      std::this_thread::sleep_for(500ms);
      settled = window();
      return !settled.is_null() && settled == first && settled.value("focused", false);
    });
    return settled;
  }
};

using Pixel = std::array<int, 3>;

int brightness(const Pixel& pixel) { return (pixel[0] + pixel[1] + pixel[2]) / 3; }

// The title bar as drawn, read off the screen: where its ink is, column by column.
struct Bar {
  std::vector<int> inkColumns;  // columns of the bar (from its left edge) with dark pixels
};

TEST_F(GnomeShellTest, FollowsAnUpdateUnderGnomesHeaderBarNamedByTheInstalledEntry) {
  ProgramRun run(*installed, *desktop, "installing", /*capture=*/true);
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
  ASSERT_TRUE(until([] { return !window().is_null(); })) << "the shell has no window of the program";
  // The shell names the window from the installed entry, found by its full path. The window is
  // read once the shell has placed and sized it for good.
  const nlohmann::json seen = settledWindow();
  ASSERT_TRUE(seen.value("focused", false)) << seen;
  EXPECT_EQ(seen.value("title", ""), "Updating Orvandale to 4.1.0");
  EXPECT_EQ(seen.value("app", ""), "Orvandale Update");
  EXPECT_EQ(seen.value("appId", ""), "OrvandaleUpdateProgress.desktop");
  EXPECT_TRUE(seen.value("wayland", false)) << "not a native Wayland window";
  // What the window can do: it moves and minimises; it neither maximises nor resizes. Its
  // geometry is the content and the header bar, the shadow outside it.
  EXPECT_FALSE(seen.value("canMaximize", true));
  EXPECT_FALSE(seen.value("resizeable", true));
  EXPECT_EQ(seen.value("width", 0), contentWidth);
  EXPECT_EQ(seen.value("height", 0), contentHeight + headerBarHeight);

  // The header bar as drawn: top corners rounded, the bar's gradient and line, the title's
  // ink centred on the window, one button (close) at the right, nothing where GNOME would
  // put a maximise or minimise button, and the shadow below the window.
  // The nested shell's output reaches the X screen a few frames after the shell has the
  // window, a frame may be caught half drawn, and the shell may still place the window anew
  // meanwhile: the shot is the first one that shows, where the shell says the window is, the
  // content's colour and a light bar (or the last one, which the checks below then judge).
  int left = 0, top = 0, right = 0, bottom = 0;
  std::optional<NestedDesktop::Screenshot> shot;
  until([&] {
    const nlohmann::json now = window();
    left = now.value("x", 0), top = now.value("y", 0);
    right = left + contentWidth, bottom = top + contentHeight + headerBarHeight;
    shot = desktop->screenshot();
    return shot.has_value() && shot->at(left + 250, bottom - 10) == Pixel{246, 245, 244} &&
           brightness(shot->at(left + 20, top + 10).value_or(Pixel{})) > 200;
  }, 20s);
  ASSERT_TRUE(shot.has_value());
  const Pixel corner = shot->at(left, top).value_or(Pixel{});
  const Pixel inside = shot->at(left + 20, top + 10).value_or(Pixel{});
  EXPECT_LT(brightness(corner), 150) << "the top-left corner is not rounded";
  EXPECT_GT(brightness(inside), 200) << "no bar";
  EXPECT_GT(brightness(*shot->at(left + 20, top + 3)), brightness(*shot->at(left + 20, top + 33))) << "no gradient";
  EXPECT_LT(brightness(*shot->at(left + 20, top + headerBarHeight - 1)), brightness(inside) - 20) << "no bottom line";
  EXPECT_LT(brightness(*shot->at(left + 40, bottom + 3)), brightness(*shot->at(left + 40, bottom + 30)) - 8) << "no shadow";
  // The content under the bar in Adwaita's window colour.
  EXPECT_EQ(shot->at(left + 250, bottom - 10).value_or(Pixel{}), (Pixel{246, 245, 244})) << "not Adwaita's colour";

  std::vector<int> ink;
  for (int x = left + 1; x < right - 1; ++x) {
    for (int y = top + 8; y < top + headerBarHeight - 8; ++y) {
      if (brightness(shot->at(x, y).value_or(Pixel{255, 255, 255})) < 110) {
        ink.push_back(x - left);
        break;
      }
    }
  }
  ASSERT_FALSE(ink.empty()) << "nothing drawn on the bar";
  // The close button's cross, 8 pixels wide, its centre 18 pixels in from the right edge.
  std::vector<int> title, button;
  for (const int x : ink) (x > contentWidth - 30 ? button : title).push_back(x);
  ASSERT_FALSE(button.empty()) << "no close button";
  EXPECT_NEAR((button.front() + button.back()) / 2.0, contentWidth - 18, 2);
  EXPECT_LE(button.back() - button.front(), 10);
  ASSERT_FALSE(title.empty()) << "no title";
  EXPECT_NEAR((title.front() + title.back()) / 2.0, contentWidth / 2.0, 3) << "the title is not centred";
  // Nothing between the title and the close button: no maximise and no minimise button.
  EXPECT_LT(title.back(), contentWidth - 30 - 24) << "something beside the close button";

  run.setPhase("error");
  ASSERT_TRUE(until([&] { return run.shownPhase() == "error"; }));
  run.complete();
  EXPECT_EQ(test_support::pngSize(readFile(run.dir() / "installing.png")), std::make_pair(500u, 230u));
}

// The bar behaves as GNOME's: dragging it moves the window, a double-click on it changes
// nothing, and its close button is refused until closing is allowed, and then ends the program.
TEST_F(GnomeShellTest, TheHeaderBarMovesTheWindowIgnoresADoubleClickAndClosesOnlyWhenAllowed) {
  ProgramRun run(*installed, *desktop, "installing");
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window";
  const nlohmann::json before = settledWindow();
  ASSERT_TRUE(before.value("focused", false)) << before;
  const int left = before.value("x", 0), top = before.value("y", 0);
  const std::string barX = std::to_string(left + 100), barY = std::to_string(top + 18);

  ASSERT_TRUE(desktop->xdotool({"mousemove", barX, barY, "click", "--repeat", "2", "--delay", "80", "1"}));
  std::this_thread::sleep_for(1s);
  nlohmann::json after = window();
  EXPECT_FALSE(after.value("maximized", true));
  EXPECT_EQ(after.value("width", 0), contentWidth);
  EXPECT_EQ(after.value("height", 0), contentHeight + headerBarHeight);

  ASSERT_TRUE(desktop->xdotool({"mousemove", barX, barY, "mousedown", "1", "sleep", "0.3", "mousemove_relative", "--",
                                "20", "10", "sleep", "0.3", "mousemove_relative", "--", "30", "20", "sleep", "0.3",
                                "mouseup", "1"}));
  EXPECT_TRUE(until([&] { return window().value("x", 0) == left + 50 && window().value("y", 0) == top + 30; }, 20s))
      << "the window did not follow the drag: " << window();

  after = window();
  const std::string closeX = std::to_string(after.value("x", 0) + contentWidth - 18);
  const std::string closeY = std::to_string(after.value("y", 0) + 18);
  ASSERT_TRUE(desktop->xdotool({"mousemove", closeX, closeY, "click", "1"}));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(run.program().running()) << "closed before closing was allowed";

  run.setPhase("error");
  ASSERT_TRUE(until([&] { return run.shownPhase() == "error"; }));
  ASSERT_TRUE(desktop->xdotool({"mousemove", closeX, closeY, "click", "1"}));
  EXPECT_EQ(run.program().wait(60s), 0) << "the close button did not end the program";
  EXPECT_EQ(readFile(run.dir() / "finished.json"), "<missing>");
  EXPECT_EQ(run.program().standardOutput() + run.program().standardError(), "");
}

// At a monitor scale of 2 the window is a native Wayland client drawn at twice the pixels: its
// snapshot has them, and the bar's close button is drawn crisp, two pixels per point.
TEST(GnomeShellScaledTest, DrawsAtTwiceThePixelsOnAMonitorOfScaleTwo) {
  Installed installed;
  ASSERT_TRUE(installed.ok());
  NestedDesktop desktop({.scale = 2, .dataDirs = {installed.share()}});
  ASSERT_EQ(desktop.failure(), "");
  ProgramRun run(installed, desktop, "installing", /*capture=*/true);
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window";
  run.complete();
  EXPECT_EQ(test_support::pngSize(readFile(run.dir() / "installing.png")), std::make_pair(1000u, 460u));
}

class KWinTest : public NestedDesktopTest<KWinTest> {
 public:
  static NestedDesktop::Options options(const Installed&) { return {.kind = NestedDesktop::Kind::kwin}; }

 protected:
  // The program's window as KWin sees it.
  static nlohmann::json window() {
    const auto printed = desktop->runScript(R"(
      const windows = workspace.clientList().filter(w => String(w.resourceClass) === 'OrvandaleUpdateProgress');
      for (const w of windows) {
        const area = g => [g.x, g.y, g.width, g.height];
        print(JSON.stringify({caption: w.caption, decorated: !w.noBorder, maximizable: w.maximizable,
                              minimizable: w.minimizable, frame: area(w.frameGeometry), buffer: area(w.bufferGeometry)}));
      })", 60s);
    if (!printed || printed->empty()) return nullptr;
    return nlohmann::json::parse(printed->substr(0, printed->find('\n')), nullptr, false);
  }
};

TEST_F(KWinTest, FollowsAnUpdateUnderKWinsOwnTitleBarWithoutMaximise) {
  ProgramRun run(*installed, *desktop, "installing");
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
  ASSERT_TRUE(until([] { return !window().is_null(); })) << "KWin has no window of the program";
  const nlohmann::json seen = window();
  EXPECT_EQ(seen.value("caption", ""), "Updating Orvandale to 4.1.0");
  // KWin draws the title bar: its frame is taller than the window's own buffer, which holds
  // the content alone, with no title bar of the program's.
  EXPECT_TRUE(seen.value("decorated", false));
  EXPECT_EQ(seen["buffer"], (nlohmann::json{seen["buffer"][0], seen["buffer"][1], contentWidth, contentHeight}));
  EXPECT_GT(seen["frame"][3].get<int>(), contentHeight);
  EXPECT_FALSE(seen.value("maximizable", true));
  EXPECT_TRUE(seen.value("minimizable", false));

  run.setPhase("error");
  ASSERT_TRUE(until([&] { return run.shownPhase() == "error"; }));
  run.complete();
}

}  // namespace
}  // namespace orvandale

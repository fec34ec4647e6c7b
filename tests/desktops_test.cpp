// The installed program on the desktops people run, each with a session of the test's own:
// GNOME's shell on Wayland, where the window's title bar is drawn in the window itself (by Qt
// or by the program), and KWin on Wayland, which draws its own title bar. The update is
// followed to finished.json; the shell names the window from the installed desktop entry, and
// what the title bar offers is read from the compositor and from the screen.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "tests/support/installed_program.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/updater.h"

namespace orvandale {
namespace {

using namespace std::chrono_literals;
using test_support::Installed;
using test_support::NestedDesktop;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::replaceFile;
using test_support::waitUntil;
using test_support::writeFile;

constexpr int contentWidth = 500;
constexpr int contentHeight = 230;

// GNOME's button layouts: its default, and Ubuntu's, which names maximise.
constexpr const char* gnomeLayout = "appmenu:close";
constexpr const char* maximizeLayout = "appmenu:minimize,maximize,close";

// The title bar the window has on GNOME's Wayland session, as drawn into the window's buffer.
struct TitleBar {
  const char* name;
  int top;                   // the bar, from the window's top edge to its content
  int side;                  // the frame's border left and right of the content, and below it
  int corner;                // the radius of the bar's top corners
  bool shadow;               // a shadow drawn around the window
  bool gradient;             // the bar darker at its foot than at its head
  bool bottomLine;           // a darker line at the bar's foot
  int titleOffset;           // the title's middle, right of the window's
  int titleSlack;            // how far the title's middle may be from there
  int glyph;                 // at most the width of a button's glyph
  int closeCentre;           // the close button's middle, from the window's right edge
  std::vector<int> buttons;  // the middles of the buttons shown, from the right edge
};

// The program's own header bar (ui/qt/workarounds/header_bar.cpp): GNOME 43's dialogs, as zenity shows
// them, with the layout's buttons other than maximise, 30 pixels apart.
TitleBar headerBar(const char* layout) {
  TitleBar bar{"the program's header bar", 37, 0, 8, true, true, true, 0, 3, 10, 18, {18}};
  if (std::string(layout).find("minimize") != std::string::npos) bar.buttons.insert(bar.buttons.begin(), 48);
  return bar;
}

// What the user sees: Qt 6.4 has no GNOME title bar of its own, so the program draws its own
// under every layout. From Qt 6.8 on, Qt's adwaita decoration is the title bar, except under a
// layout that names maximise, where Qt would offer a maximise button that does nothing on this
// fixed-size window: the program draws its own there. Qt's bar (qtwayland's adwaita plugin)
// is flat white with top corners of radius 12, 39 pixels from the window's top to the content,
// with a 1-pixel border around the window and no shadow; its separator, half a pixel of light
// grey, shows at scale 1 along the bar's last row on Qt 6.8 and not on 6.11, where the bar
// ends where the content's colour begins. It centres the title on a rectangle as wide as the
// window but moved right by its left margin (shadow and border, 11 pixels), give or take a
// few: it measures the title once, and draws it in the bar's font, which it learns from the
// settings portal, perhaps after that. It puts its round close button 24 pixels in from the right edge.
TitleBar expectedTitleBar(const char* layout) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  if (std::string(layout).find("maximize") == std::string::npos) {
    return {"Qt's adwaita title bar", 39, 1, 12, false, false, false, 11, 8, 16, 24, {24}};
  }
#endif
  return headerBar(layout);
}

nlohmann::json parsed(const std::optional<std::string>& text) {
  return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

// Where a screenshot of a test is kept for a person to look at: ORVANDALE_SHOTS names a folder
// for them; none is kept without it.
std::string saveShot(const std::string& desktop, const std::string& what) {
  const char* folder = std::getenv("ORVANDALE_SHOTS");
  if (folder == nullptr || *folder == '\0') return {};
  std::string name = desktop + "-qt" + QT_VERSION_STR + "-" + what;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  }
  std::filesystem::create_directories(folder);
  return (std::filesystem::path(folder) / (name + ".png")).string();
}

// The update completes: finished.json, status 0, nothing printed.
void complete(ProgramRun& run) {
  EXPECT_EQ(run.finish(60s), 0);
  EXPECT_EQ(readFile(run.dir() / "finished.json"), R"({"phase":"complete"})");
  EXPECT_EQ(run.program().standardOutput(), "");
  EXPECT_EQ(run.program().standardError(), "");
}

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
                maximized: w.is_maximized ? w.is_maximized() : w.get_maximized() !== 0, focused: w.has_focus(),
                x: frame.x, y: frame.y, width: frame.width, height: frame.height};
      })())"));
  }

  // The window once the shell has placed it for good: focused, and where it was half a second
  // before (the shell may place a new window anew while it maps it).
  static nlohmann::json settledWindow() {
    nlohmann::json settled;
    waitUntil(
        [&] {
          const nlohmann::json first = window();
          std::this_thread::sleep_for(500ms);
          settled = window();
          return !settled.is_null() && settled == first && settled.value("focused", false);
        },
        60s);
    return settled;
  }
};

using Pixel = std::array<int, 3>;

int brightness(const Pixel& pixel) { return (pixel[0] + pixel[1] + pixel[2]) / 3; }

// The title bar as drawn, read off the screen: the runs of columns with ink (dark pixels)
// between its top and bottom, apart where a gap of more than 10 pixels parts them: the title's
// words stay one run, each button's glyph is one of its own. Columns under the rounded corners
// are not read: the desktop shows there.
struct Ink {
  int first = 0;  // columns from the window's left edge
  int last = 0;
  int top = 0;  // rows from the window's top edge
  int bottom = 0;
  double middle() const { return (first + last) / 2.0; }
};

std::vector<Ink> inkOnBar(const NestedDesktop::Screenshot& shot, int left, int top, int width, const TitleBar& bar) {
  std::vector<Ink> runs;
  for (int x = bar.side + bar.corner; x < width - bar.side - bar.corner; ++x) {
    std::optional<int> inkTop, inkBottom;
    for (int y = 6; y < bar.top - 6; ++y) {
      if (brightness(shot.at(left + x, top + y).value_or(Pixel{255, 255, 255})) < 110) {
        if (!inkTop) inkTop = y;
        inkBottom = y;
      }
    }
    if (!inkTop) continue;
    if (runs.empty() || x - runs.back().last > 10) runs.push_back({x, x, *inkTop, *inkBottom});
    Ink& run = runs.back();
    run.last = x;
    run.top = std::min(run.top, *inkTop);
    run.bottom = std::max(run.bottom, *inkBottom);
  }
  return runs;
}

// The rows of the window's content that hold ink (pixels well darker than the window's light
// ground), read off the screen: each band of such rows, with the runs of columns that hold ink
// in it, apart where a gap of more than 6 pixels parts them. Columns count from the content's
// left edge.
struct Band {
  int top = 0;
  int bottom = 0;
  std::vector<std::pair<int, int>> runs;  // first and last column of each run
};

std::vector<Band> inkBands(const NestedDesktop::Screenshot& shot, int left, int top) {
  const auto inked = [&](int x, int y) {
    return brightness(shot.at(left + x, top + y).value_or(Pixel{255, 255, 255})) < 200;
  };
  std::vector<Band> bands;
  for (int y = 0; y < contentHeight; ++y) {
    bool any = false;
    for (int x = 0; x < contentWidth && !any; ++x) any = inked(x, y);
    if (!any) continue;
    if (bands.empty() || y > bands.back().bottom + 1) bands.push_back({y, y, {}});
    bands.back().bottom = y;
  }
  for (Band& band : bands) {
    for (int x = 0; x < contentWidth; ++x) {
      bool any = false;
      for (int y = band.top; y <= band.bottom && !any; ++y) any = inked(x, y);
      if (!any) continue;
      if (band.runs.empty() || x - band.runs.back().second > 6) band.runs.emplace_back(x, x);
      band.runs.back().second = x;
    }
  }
  return bands;
}

// Whether the pixels of a rectangle of the content differ between two screenshots.
bool changedBetween(const NestedDesktop::Screenshot& a, const NestedDesktop::Screenshot& b, int left, int top,
                    int firstColumn, int lastColumn, int firstRow, int lastRow) {
  for (int y = firstRow; y <= lastRow; ++y) {
    for (int x = firstColumn; x <= lastColumn; ++x) {
      if (a.at(left + x, top + y) != b.at(left + x, top + y)) return true;
    }
  }
  return false;
}

// The window at "installing", read off the screen with its content's top-left corner at (left,
// top): the wheel at the start of the heading's row, left-aligned with the detail below, and
// turning there; the elapsed line, the last row, aligned with them and changing with the
// seconds. On Wayland the wheel and the elapsed line are drawn on sub-surfaces of their own,
// whose place is the program's to get right: misplaced, the wheel and the line the window
// draws beneath them would stand still on the screen.
void expectTheWheelAndTheClockInPlaceAndMoving(NestedDesktop& desktop, int left, int top, const std::string& savedAs) {
  const std::optional<NestedDesktop::Screenshot> first = desktop.screenshot(savedAs);
  std::this_thread::sleep_for(250ms);
  const std::optional<NestedDesktop::Screenshot> second = desktop.screenshot();
  std::this_thread::sleep_for(1100ms);
  const std::optional<NestedDesktop::Screenshot> third = desktop.screenshot();
  // A busy machine may take a second or more over a screenshot: the last one comes well past
  // the next second.
  std::this_thread::sleep_for(1100ms);
  const std::optional<NestedDesktop::Screenshot> fourth = desktop.screenshot();
  ASSERT_TRUE(first && second && third && fourth) << "no screenshot";
  const std::vector<Band> bands = inkBands(*first, left, top);
  ASSERT_GE(bands.size(), 3u) << "not a heading, a detail and an elapsed line";
  const Band& heading = bands.front();
  const Band& detail = bands[1];
  const Band& elapsed = bands.back();
  ASSERT_GE(heading.runs.size(), 2u) << "no wheel before the heading";
  const auto [wheelFirst, wheelLast] = heading.runs.front();
  EXPECT_NEAR(wheelLast - wheelFirst, heading.bottom - heading.top, 2) << "the wheel is not round where it shows";
  ASSERT_FALSE(detail.runs.empty());
  EXPECT_NEAR(wheelFirst, detail.runs.front().first, 3) << "the wheel is not at the column's start";
  EXPECT_NEAR(elapsed.runs.front().first, detail.runs.front().first, 3) << "the elapsed line is not either";
  EXPECT_TRUE(changedBetween(*first, *second, left, top, wheelFirst, wheelLast, heading.top, heading.bottom) ||
              changedBetween(*second, *third, left, top, wheelFirst, wheelLast, heading.top, heading.bottom) ||
              changedBetween(*third, *fourth, left, top, wheelFirst, wheelLast, heading.top, heading.bottom))
      << "the wheel stands still on the screen";
  EXPECT_TRUE(changedBetween(*first, *fourth, left, top, 0, contentWidth - 1, elapsed.top, elapsed.bottom))
      << "the elapsed time stands still on the screen";
}

// Sets GNOME's button layout as the user does; the shell's settings reach the store at once.
void setButtonLayout(NestedDesktop& desktop, const char* layout) {
  ASSERT_EQ(
      desktop.evaluate(std::string("const settings = new imports.gi.Gio.Settings({schema_id: "
                                   "'org.gnome.desktop.wm.preferences'}); settings.set_string('button-layout', '") +
                       layout + "'); imports.gi.Gio.Settings.sync(); settings.get_string('button-layout')"),
      std::string("\"") + layout + "\"");
}

// The window's frame as the shell has it and a screenshot that shows it drawn: the nested
// shell's output reaches the X screen a few frames after the shell has the window, a frame
// may be caught half drawn, and the shell may still place the window anew meanwhile. The shot
// is the first one that shows, where the shell says the window is, the content's colour and a
// light bar (or the last one, which the caller's checks then judge).
struct Seen {
  int left = 0, top = 0, width = 0, height = 0;
  std::optional<NestedDesktop::Screenshot> shot;
};

template <class Window>
Seen drawnWindow(NestedDesktop& desktop, const Window& window, const TitleBar& bar, const std::string& savedAs = {}) {
  Seen seen;
  waitUntil(
      [&] {
        const nlohmann::json now = window();
        seen.left = now.value("x", 0), seen.top = now.value("y", 0);
        seen.width = now.value("width", 0), seen.height = now.value("height", 0);
        seen.shot = desktop.screenshot(savedAs);
        return seen.shot.has_value() &&
               seen.shot->at(seen.left + 250, seen.top + seen.height - bar.side - 10) == Pixel{246, 245, 244} &&
               brightness(seen.shot->at(seen.left + 20, seen.top + 10).value_or(Pixel{})) > 200;
      },
      20s);
  return seen;
}

// Under each button layout, on each Qt: the title bar the user should see, with the buttons
// the window has (close, and minimise where the layout names it) and never a maximise button.
TEST_F(GnomeShellTest, FollowsAnUpdateUnderGnomesTitleBarWithoutMaximiseNamedByTheInstalledEntry) {
  for (const char* layout : {gnomeLayout, maximizeLayout}) {
    const TitleBar bar = expectedTitleBar(layout);
    SCOPED_TRACE(std::string(layout) + ": " + bar.name);
    setButtonLayout(*desktop, layout);
    ProgramRun run(*installed, *desktop, "installing", /*capture=*/true);
    ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
    ASSERT_TRUE(waitUntil([] { return !window().is_null(); }, 60s))
        << "the shell has no window of the program, only those of classes "
        << desktop->evaluate("global.get_window_actors().map(a => a.meta_window.get_wm_class()).join()").value_or("?");
    // The shell names the window from the installed entry, found by its full path. The window is
    // read once the shell has placed and sized it for good.
    const nlohmann::json seen = settledWindow();
    ASSERT_TRUE(seen.value("focused", false)) << seen;
    EXPECT_EQ(seen.value("title", ""), "Updating Orvandale to 4.1.0");
    EXPECT_EQ(seen.value("app", ""), "Orvandale Update");
    EXPECT_EQ(seen.value("appId", ""), "OrvandaleUpdateProgress.desktop");
    EXPECT_TRUE(seen.value("wayland", false)) << "not a native Wayland window";
    // What the window can do: it moves and minimises; it neither maximises nor resizes. Its
    // geometry is the content and the title bar (and the bar's border), the shadow outside it.
    EXPECT_FALSE(seen.value("canMaximize", true));
    EXPECT_FALSE(seen.value("resizeable", true));
    EXPECT_EQ(seen.value("width", 0), contentWidth + 2 * bar.side);
    EXPECT_EQ(seen.value("height", 0), contentHeight + bar.top + bar.side);

    // The bar as drawn: top corners rounded, a light bar with its bottom line, the title's ink
    // centred on the window, the layout's buttons at the right and nothing where GNOME would
    // put a maximise button, the content in Adwaita's window colour below, and the shadow (of
    // the bars that draw one) below the window.
    const Seen drawn = drawnWindow(*desktop, window, bar, saveShot("gnome", layout));
    ASSERT_TRUE(drawn.shot.has_value());
    const NestedDesktop::Screenshot& shot = *drawn.shot;
    const int left = drawn.left, top = drawn.top, width = drawn.width, bottom = drawn.top + drawn.height;
    SCOPED_TRACE("the window's frame as the shell had it for the shot: " +
                 (nlohmann::json{left, top, width, drawn.height}).dump());
    const Pixel inside = shot.at(left + 20, top + 10).value_or(Pixel{});
    EXPECT_LT(brightness(shot.at(left, top).value_or(Pixel{})), 150) << "the top-left corner is not rounded";
    EXPECT_GT(brightness(inside), 200) << "no bar";
    if (bar.gradient) {
      EXPECT_GT(brightness(*shot.at(left + 20, top + 3)), brightness(*shot.at(left + 20, top + 33))) << "no gradient";
    }
    if (bar.bottomLine) {
      EXPECT_LT(brightness(*shot.at(left + 20, top + bar.top - 1)), brightness(inside) - 20) << "no bottom line";
    } else {
      EXPECT_NE(shot.at(left + 20, top + bar.top - 1), (Pixel{246, 245, 244})) << "the content begins inside the bar";
    }
    EXPECT_EQ(shot.at(left + 20, top + bar.top).value_or(Pixel{}), (Pixel{246, 245, 244}))
        << "the content is not below the bar";
    EXPECT_EQ(shot.at(left + 250, bottom - bar.side - 10).value_or(Pixel{}), (Pixel{246, 245, 244}))
        << "not Adwaita's colour";
    const int shadow = brightness(*shot.at(left + 40, bottom + 30)) - brightness(*shot.at(left + 40, bottom + 3));
    if (bar.shadow) {
      EXPECT_GT(shadow, 8) << "no shadow";
    } else {
      EXPECT_LE(std::abs(shadow), 2) << "a shadow where " << bar.name << " draws none";
    }

    std::vector<Ink> ink = inkOnBar(shot, left, top, width, bar);
    ASSERT_GE(ink.size(), 2u) << "no title or no button";
    // The title, one run of ink, centred on the window; the buttons right of it, each where
    // the bar puts it, and no other.
    const Ink title = ink.front();
    EXPECT_NEAR(title.middle(), width / 2.0 + bar.titleOffset, bar.titleSlack) << "the title is not centred";
    std::vector<int> buttons;
    for (auto run = ink.begin() + 1; run != ink.end(); ++run)
      buttons.push_back(static_cast<int>(std::lround(width - run->middle())));
    ASSERT_EQ(buttons.size(), bar.buttons.size()) << "buttons (from the right edge): " << nlohmann::json(buttons);
    for (std::size_t i = 0; i < buttons.size(); ++i) EXPECT_NEAR(buttons[i], bar.buttons[i], 2) << "button " << i;
    for (const Ink& button : std::vector<Ink>(ink.begin() + 1, ink.end()))
      EXPECT_LE(button.last - button.first, bar.glyph);

    run.setPhase("error");
    ASSERT_TRUE(waitUntil([&] { return run.shownPhase() == "error"; }, 60s));
    complete(run);
    EXPECT_EQ(test_support::pngSize(readFile(run.dir() / "installing.png")), std::make_pair(500u, 230u));
  }
}

// The bar behaves as GNOME's: dragging it moves the window, a double-click on it changes
// nothing, and its close button is refused until closing is allowed, and then ends the program.
TEST_F(GnomeShellTest, TheTitleBarMovesTheWindowIgnoresADoubleClickAndClosesOnlyWhenAllowed) {
  for (const char* layout : {gnomeLayout, maximizeLayout}) {
    const TitleBar bar = expectedTitleBar(layout);
    SCOPED_TRACE(std::string(layout) + ": " + bar.name);
    setButtonLayout(*desktop, layout);
    ProgramRun run(*installed, *desktop, "installing");
    ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window";
    const nlohmann::json before = settledWindow();
    ASSERT_TRUE(before.value("focused", false)) << before;
    const int left = before.value("x", 0), top = before.value("y", 0);
    const int width = contentWidth + 2 * bar.side, height = contentHeight + bar.top + bar.side;

    ASSERT_TRUE(desktop->click(left + 100, top + 18, 2));
    std::this_thread::sleep_for(1s);
    nlohmann::json after = window();
    EXPECT_FALSE(after.value("maximized", true));
    EXPECT_EQ(after.value("width", 0), width);
    EXPECT_EQ(after.value("height", 0), height);

    ASSERT_TRUE(desktop->drag(left + 140, top + 18, {{20, 10}, {30, 20}}));
    EXPECT_TRUE(
        waitUntil([&] { return window().value("x", 0) == left + 50 && window().value("y", 0) == top + 30; }, 20s))
        << "the window did not follow the drag: " << window();

    after = window();
    const int closeX = after.value("x", 0) + width - bar.closeCentre;
    const int closeY = after.value("y", 0) + bar.top / 2;
    ASSERT_TRUE(desktop->click(closeX, closeY));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(run.program().running()) << "closed before closing was allowed";

    run.setPhase("error");
    ASSERT_TRUE(waitUntil([&] { return run.shownPhase() == "error"; }, 60s));
    ASSERT_TRUE(desktop->click(closeX, closeY));
    EXPECT_EQ(run.program().wait(60s), 0) << "the close button did not end the program";
    EXPECT_EQ(readFile(run.dir() / "finished.json"), "<missing>");
    EXPECT_EQ(run.program().standardOutput() + run.program().standardError(), "");
  }
}

// GNOME's dark style, as the user picks it: the content takes Adwaita's dark colours (in Qt's
// Fusion style, with or without adwaita-qt6) and the title bar, Qt's or the program's, is dark
// with it.
TEST_F(GnomeShellTest, TakesGnomesDarkStyleInContentAndTitleBar) {
  ASSERT_EQ(desktop->evaluate("const look = new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.interface'});"
                              "look.set_string('color-scheme', 'prefer-dark'); imports.gi.Gio.Settings.sync();"
                              "look.get_string('color-scheme')"),
            std::string("\"prefer-dark\""));
  for (const char* layout : {gnomeLayout, maximizeLayout}) {
    const TitleBar bar = expectedTitleBar(layout);
    SCOPED_TRACE(std::string(layout) + ": " + bar.name);
    setButtonLayout(*desktop, layout);
    ProgramRun run(*installed, *desktop, "installing");
    ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
    const nlohmann::json seen = settledWindow();
    ASSERT_TRUE(seen.value("focused", false)) << seen;
    const int left = seen.value("x", 0), top = seen.value("y", 0), bottom = top + seen.value("height", 0);
    const std::string savedAs = saveShot("gnome", std::string("dark-") + layout);
    std::optional<NestedDesktop::Screenshot> shot;
    const auto dark = [&](int x, int y) { return brightness(shot->at(x, y).value_or(Pixel{255, 255, 255})) < 100; };
    waitUntil(
        [&] {
          shot = desktop->screenshot(savedAs);
          return shot && dark(left + 250, bottom - bar.side - 10) && dark(left + 20, top + 10);
        },
        20s);
    ASSERT_TRUE(shot.has_value());
    EXPECT_TRUE(dark(left + 250, bottom - bar.side - 10))
        << "the content is not dark: " << nlohmann::json(*shot->at(left + 250, bottom - bar.side - 10));
    EXPECT_TRUE(dark(left + 20, top + 10))
        << "the title bar is not dark: " << nlohmann::json(*shot->at(left + 20, top + 10));
    complete(run);
  }
}

// GNOME's accessibility settings, changed while the window is open, as the user changes them in
// the session's settings: the window follows large text at once, at its own size times the
// factor, and high contrast in the dark gives black behind every text.
TEST_F(GnomeShellTest, FollowsLargeTextAndHighContrastWhileOpen) {
  const auto set = [](const std::string& schema, const std::string& change) {
    return desktop->evaluate("const s = new imports.gi.Gio.Settings({schema_id: '" + schema + "'}); " + change +
                             "; imports.gi.Gio.Settings.sync(); true");
  };
  ProgramRun run(*installed, *desktop, "installing", /*capture=*/true);
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
  const nlohmann::json before = settledWindow();
  ASSERT_FALSE(before.is_null());

  ASSERT_TRUE(set("org.gnome.desktop.interface", "s.set_double('text-scaling-factor', 1.5)"));
  nlohmann::json after;
  EXPECT_TRUE(waitUntil(
      [&] {
        after = window();
        return !after.is_null() && after.value("width", 0) - before.value("width", 0) == contentWidth / 2 &&
               after.value("height", 0) - before.value("height", 0) == (contentHeight + 1) / 2;
      },
      60s))
      << "before " << before << ", after " << after;

  ASSERT_TRUE(set("org.gnome.desktop.a11y.interface", "s.set_boolean('high-contrast', true)"));
  ASSERT_TRUE(set("org.gnome.desktop.interface", "s.set_string('color-scheme', 'prefer-dark')"));
  // On screen: the content turns black, with nothing else changing in it.
  const int left = after.value("x", 0), bottom = after.value("y", 0) + after.value("height", 0);
  std::optional<NestedDesktop::Screenshot> shot;
  const auto black = [&] { return shot && shot->at(left + 300, bottom - 40) == Pixel{0, 0, 0}; };
  EXPECT_TRUE(waitUntil(
      [&] {
        shot = desktop->screenshot(saveShot("gnome", "high-contrast-dark"));
        return black();
      },
      60s))
      << "the content on screen is "
      << nlohmann::json(shot ? shot->at(left + 300, bottom - 40).value_or(Pixel{}) : Pixel{});
  run.setPhase("error");
  ASSERT_TRUE(waitUntil([&] { return run.shownPhase() == "error"; }, 60s));
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "error.png", 60s));
  const std::string snapshot = readFile(run.dir() / "error.png");
  EXPECT_EQ(test_support::pngSize(snapshot), std::make_pair(750u, 345u));
  complete(run);
  set("org.gnome.desktop.interface", "s.reset('text-scaling-factor'); s.reset('color-scheme')");
  set("org.gnome.desktop.a11y.interface", "s.reset('high-contrast')");
}

// The turning wheel and the elapsed line are drawn on sub-surfaces of their own, and the
// window's surface is not drawn again for them: the shell has three surfaces for the window, and
// repaints its own surface not once while the wheel turns and the seconds pass. On the screen
// both stand where the window lays them out and change there. Stopped, the wheel and the
// elapsed line are the window's own again.
TEST_F(GnomeShellTest, TheWheelAndTheClockChangeOnSubsurfacesOfTheirOwnInPlace) {
  const TitleBar bar = expectedTitleBar(gnomeLayout);
  setButtonLayout(*desktop, gnomeLayout);
  ProgramRun run(*installed, *desktop, "installing");
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
  const nlohmann::json seen = settledWindow();
  ASSERT_FALSE(seen.is_null());
  const std::string surfaces =
      "global.get_window_actors().find(a => a.meta_window.get_wm_class() === "
      "'OrvandaleUpdateProgress').get_first_child().get_children()";
  // mutter 48 keeps a destroyed sub-surface's actor a while, hidden: the surfaces shown count.
  const std::string shown = surfaces + ".filter(s => s.visible).length";
  EXPECT_TRUE(waitUntil([&] { return desktop->evaluate(shown) == "3"; }, 20s))
      << "surfaces of the window: " << desktop->evaluate(shown).value_or("?");
  ASSERT_EQ(desktop->evaluate("globalThis.orvandaleRepaints = []; " + surfaces +
                              ".filter(s => s.visible).forEach((s, i) => { globalThis.orvandaleRepaints[i] = 0; "
                              "s.connect('repaint-scheduled', () => globalThis.orvandaleRepaints[i]++); }); true"),
            "true");
  expectTheWheelAndTheClockInPlaceAndMoving(*desktop, seen.value("x", 0) + bar.side, seen.value("y", 0) + bar.top,
                                            saveShot("gnome", "subsurfaces"));
  std::this_thread::sleep_for(1500ms);
  const nlohmann::json repaints = parsed(desktop->evaluate("globalThis.orvandaleRepaints"));
  ASSERT_TRUE(repaints.is_array() && repaints.size() == 3) << repaints;
  // Three seconds: the wheel's 36 frames and the clock's three changes, on their own surfaces.
  EXPECT_LE(repaints[0].get<int>(), 1) << "the window's own surface was drawn again: " << repaints;
  EXPECT_GE(std::max(repaints[1].get<int>(), repaints[2].get<int>()), 20) << repaints;
  EXPECT_GE(std::min(repaints[1].get<int>(), repaints[2].get<int>()), 2) << repaints;

  run.setPhase("error");
  ASSERT_TRUE(waitUntil([&] { return run.shownPhase() == "error"; }, 60s));
  EXPECT_TRUE(waitUntil([&] { return desktop->evaluate(shown) == "1"; }, 20s))
      << "the stopped wheel or the elapsed line is still on a surface of its own";
  complete(run);
}

// Minimised, the window is drawn no more: the shell sends its surfaces no frame callbacks, Qt
// takes the window as unexposed, and the spinner stops, so that nothing is committed while nobody
// can see it; shown again, it turns again. Counted by the shell, as the damage its window actor
// takes. The wheel and the clock are drawn on sub-surfaces of the program's own, and Qt does not
// draw the window itself for them: Qt learns that the window is hidden from a drawing of the
// window that goes unanswered (as it loses the focus, say) or from the program, which asks the
// shell with its sub-surfaces' commits, at most every 5 s, whether it still draws them. Either
// way within 6 s, with or without the focus when minimised.
TEST_F(GnomeShellTest, AMinimisedWindowDrawsNothingUntilItIsShownAgain) {
  for (const bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "minimised with the focus" : "minimised without the focus");
    ProgramRun run(*installed, *desktop, "installing");
    ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
    ASSERT_FALSE(settledWindow().is_null());
    const std::string ours =
        "global.get_window_actors().filter(a => a.meta_window.get_wm_class() === 'OrvandaleUpdateProgress')";
    ASSERT_EQ(desktop->evaluate("globalThis.orvandaleDamage = 0; " + ours +
                                ".forEach(a => a.connect('damaged', () => globalThis.orvandaleDamage++)); true"),
              "true");
    const auto damageOver = [&](std::chrono::milliseconds span) {
      const auto count = [&] { return std::stoi(desktop->evaluate("globalThis.orvandaleDamage").value_or("-1")); };
      const int before = count();
      std::this_thread::sleep_for(span);
      return count() - before;
    };
    const auto minimise = [&](bool minimised) {
      return desktop->evaluate(ours + ".forEach(a => a.meta_window." + (minimised ? "minimize" : "unminimize") +
                               "()); true");
    };
    EXPECT_GT(damageOver(2s), 10) << "the turning spinner draws a dozen frames a second";

    if (!focused) {
      ASSERT_EQ(desktop->evaluate("global.display.unset_input_focus(global.get_current_time()); true"), "true");
      EXPECT_TRUE(waitUntil([&] { return !window().value("focused", true); }, 20s)) << "the window kept the focus";
      std::this_thread::sleep_for(1s);  // drawn without the focus
    }
    ASSERT_TRUE(minimise(true));
    // The program asks at most 5 s after the last answer and waits half a second for one; Qt
    // then draws the window and waits 100 ms for its own answer.
    std::this_thread::sleep_for(7s);
    // The main thread wakes for the poll (twice a second) and the elapsed line's clock, not for
    // the spinner's twelve frames a second, which alone would wake it 36 times in 3 s.
    const auto mainThreadWakeUps = [&] {
      std::ifstream status("/proc/" + std::to_string(run.program().pid()) + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
      }
      return -1L;
    };
    const long wokenBefore = mainThreadWakeUps();
    EXPECT_EQ(damageOver(3s), 0) << "a minimised window went on drawing";
    const long woken = mainThreadWakeUps() - wokenBefore;
    EXPECT_LT(woken, 24) << woken << " wake-ups in 3 s: the spinner's timer still runs in a minimised window";

    ASSERT_TRUE(minimise(false));
    EXPECT_TRUE(waitUntil([&] { return damageOver(1s) > 5; }, 20s)) << "shown again, the spinner does not turn";
    complete(run);
  }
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
  complete(run);
  EXPECT_EQ(test_support::pngSize(readFile(run.dir() / "installing.png")), std::make_pair(1000u, 460u));
}

// KWin as Plasma runs it: Qt programs take Plasma's look through plasma-integration's platform
// theme, which the session names in QT_QPA_PLATFORMTHEME.
class KWinTest : public NestedDesktopTest<KWinTest> {
 public:
  static NestedDesktop::Options options(const Installed&) {
    return {.kind = NestedDesktop::Kind::kwin, .sessionVariables = {{"QT_QPA_PLATFORMTHEME", "kde"}}};
  }

 protected:
  // The program's window as KWin sees it, or nothing when KWin has not answered within 10 s:
  // KWin 6.7 now and then leaves a script unrun, and the question is better asked again than
  // waited on (every caller asks until it has an answer). KWin 6 names the list windowList, 5
  // clientList.
  static nlohmann::json window() {
    const auto printed = desktop->runScript(R"(
      const all = workspace.windowList ? workspace.windowList() : workspace.clientList();
      for (const w of all.filter(w => String(w.resourceClass) === 'OrvandaleUpdateProgress')) {
        const area = g => [g.x, g.y, g.width, g.height];
        print(JSON.stringify({caption: w.caption, decorated: !w.noBorder, maximizable: w.maximizable,
                              minimizable: w.minimizable, frame: area(w.frameGeometry), buffer: area(w.bufferGeometry)}));
      })",
                                            10s);
    if (!printed || printed->empty()) return nullptr;
    return nlohmann::json::parse(printed->substr(0, printed->find('\n')), nullptr, false);
  }
};

TEST_F(KWinTest, FollowsAnUpdateUnderKWinsOwnTitleBarWithoutMaximise) {
  ProgramRun run(*installed, *desktop, "installing");
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
  // The window as KWin first reports it: a second question may go unanswered (KWin 6.7 now and
  // then runs no script for a while).
  nlohmann::json seen;
  ASSERT_TRUE(waitUntil([&] { return !(seen = window()).is_null(); }, 60s)) << "KWin has no window of the program";
  EXPECT_EQ(seen.value("caption", ""), "Updating Orvandale to 4.1.0");
  // KWin draws the title bar: its frame is taller than the window's own buffer, which holds
  // the content alone, with no title bar of the program's.
  EXPECT_TRUE(seen.value("decorated", false));
  EXPECT_EQ(seen["buffer"], (nlohmann::json{seen["buffer"][0], seen["buffer"][1], contentWidth, contentHeight}));
  EXPECT_GT(seen["frame"][3].get<int>(), contentHeight);
  EXPECT_FALSE(seen.value("maximizable", true));
  EXPECT_TRUE(seen.value("minimizable", false));

  run.setPhase("error");
  ASSERT_TRUE(waitUntil([&] { return run.shownPhase() == "error"; }, 60s));
  complete(run);
}

// Under KWin's own title bar, which is not in the window's buffer, the wheel and the elapsed
// line stand where the window lays them out and change there.
TEST_F(KWinTest, TheWheelAndTheClockChangeInPlace) {
  ProgramRun run(*installed, *desktop, "installing");
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
  nlohmann::json seen;
  ASSERT_TRUE(waitUntil([&] { return !(seen = window()).is_null(); }, 60s)) << "KWin has no window of the program";
  std::this_thread::sleep_for(1s);  // mapped and drawn
  seen = window();
  ASSERT_FALSE(seen.is_null());
  expectTheWheelAndTheClockInPlaceAndMoving(*desktop, seen["buffer"][0].get<int>(), seen["buffer"][1].get<int>(),
                                            saveShot("kwin", "subsurfaces"));
  complete(run);
}

// Plasma's font size, as the user sets it in the system settings (written to kdeglobals): the
// whole window grows with it, and follows it back while open.
TEST_F(KWinTest, KdesFontSizeReachesTheWholeWindow) {
  writeFile(desktop->configHome() / "kdeglobals", "[General]\nfont=Noto Sans,15,-1,5,50,0,0,0,0,0\n");
  ProgramRun run(*installed, *desktop, "installing");
  ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
  nlohmann::json seen;
  const auto buffer = [&](int width, int height) {
    return waitUntil(
        [&] {
          seen = window();
          return !seen.is_null() && seen["buffer"][2] == width && seen["buffer"][3] == height;
        },
        60s);
  };
  EXPECT_TRUE(buffer(contentWidth * 3 / 2, contentHeight * 3 / 2)) << seen;
  replaceFile(desktop->configHome() / "kdeglobals", "[General]\nfont=Noto Sans,10,-1,5,50,0,0,0,0,0\n");
  EXPECT_TRUE(buffer(contentWidth, contentHeight)) << "the change was not followed: " << seen;
  complete(run);
  std::filesystem::remove(desktop->configHome() / "kdeglobals");
}

// Plasma's colour scheme as the user picks it: Plasma writes the scheme's colours into
// kdeglobals, and plasma-integration gives Qt programs its Breeze style and those colours.
// Nothing of the program's (its GNOME look is for GNOME alone) stands in their way, light or
// dark. The window's colour is read from the screen and from the scheme itself.
TEST_F(KWinTest, TakesPlasmasBreezeLookLightAndDark) {
  const std::filesystem::path schemes = "/usr/share/color-schemes";
  bool integration = false;
  for (const char* lib : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
    integration |=
        std::filesystem::exists(std::filesystem::path(lib) / "qt6/plugins/platformthemes/KDEPlasmaPlatformTheme6.so");
  }
  if (!integration || !std::filesystem::exists(schemes / "BreezeDark.colors")) {
    GTEST_SKIP()
        << "plasma-integration and Breeze's colour schemes, which give Qt programs Plasma's look, are not installed";
  }
  for (const char* scheme : {"BreezeLight", "BreezeDark"}) {
    SCOPED_TRACE(scheme);
    const std::string colours = readFile(schemes / (std::string(scheme) + ".colors"));
    std::smatch found;
    ASSERT_TRUE(std::regex_search(colours, found,
                                  std::regex(R"(\[Colors:Window\][^\[]*?\nBackgroundNormal=(\d+),(\d+),(\d+))")));
    const Pixel expected{std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3])};
    writeFile(desktop->configHome() / "kdeglobals", colours + "\n[General]\nColorScheme=" + scheme + "\n");

    ProgramRun run(*installed, *desktop, "installing");
    ASSERT_TRUE(test_support::waitForFile(run.dir() / "display.json", 60s)) << "no window: " << desktop->log();
    nlohmann::json seen;
    ASSERT_TRUE(waitUntil([&] { return !(seen = window()).is_null(); }, 60s)) << "KWin has no window of the program";
    const int x = seen["buffer"][0].get<int>(), y = seen["buffer"][1].get<int>();
    std::optional<NestedDesktop::Screenshot> shot;
    waitUntil(
        [&] {
          shot = desktop->screenshot(saveShot("kwin", scheme));
          return shot && shot->at(x + 250, y + contentHeight - 10) == expected;
        },
        20s);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->at(x + 250, y + contentHeight - 10).value_or(Pixel{}), expected)
        << "not the scheme's window colour";
    complete(run);
  }
  std::filesystem::remove(desktop->configHome() / "kdeglobals");
}

}  // namespace
}  // namespace orvandale

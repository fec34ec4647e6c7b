/*
 * Drives UpdateProgress through a Harness that pairs the in-memory toolkit, a manual clock and
 * parent, and a temporary exchange directory that starts with only session.json. Each test
 * constructs or launches the controller and then fires the toolkit's timers to run further polls.
 * It checks what the window shows, which toolkit calls were recorded and in what order, and which
 * files are in the directory. The table-driven tests (poll rows, torn statuses, publication cases,
 * refusals) run each row on a fresh Harness under SCOPED_TRACE. No watchdog is passed to create,
 * so only the main-thread path runs here.
 */
#include "app/update_progress.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "platform/manual_platform.h"
#include "progress/texts.h"
#include "tests/support/temp_dir.h"
#include "ui/memory/memory_toolkit.h"

namespace orvandale {
namespace {

namespace texts = progress::texts;
using test_support::entryNames;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;
using ui::memory::MemoryToolkit;
using Lines = std::vector<std::string>;

// The update started at this wall-clock second; the manual clock stands `elapsed` after it.
constexpr double startSeconds = 1'700'000'000.0;
// startedAt is startSeconds in milliseconds: with the Harness's default 65 s the elapsed line
// reads "Elapsed: 1m 5s". parentPid 321 is the pid every parent check in these tests is expected
// to ask after.
constexpr const char* defaultSession = R"({"version":"4.1.0","parentPid":321,"startedAt":1700000000000})";

// The expected texts come from progress::texts, so the tables follow any change of wording there.
// Only the construction and snapshot tests spell some texts out.
const std::string attention = texts::attentionHeading();
const std::string fallback = texts::fallbackDetail();
const std::string longWait = texts::longWaitDetail();
const std::string preparing = texts::preparingHeading();
const std::string preparingDetail = texts::preparingDetail();
const std::string installing = texts::installingHeading();
const std::string installingDetail = texts::installingDetail();
const std::string restarting = texts::restartingHeading();
const std::string restartingDetail = texts::restartingDetail();

/// What the status window shows the user.
struct Shown {
  std::string heading;
  std::string detail;
  std::string elapsed;
  // Defaults to turning, the state the launch leaves the spinner in.
  bool spinning = true;
  bool closeButton = false;  // the close button is there to click

  // The defaulted comparison covers all five members, so an EXPECT_EQ on two Shown values fails if
  // any one of them differs.
  bool operator==(const Shown&) const = default;
};

// Found by gtest through argument-dependent lookup in this namespace, so a failed comparison
// prints a readable Shown instead of its bytes.
void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "{heading \"" << shown.heading << "\", detail \"" << shown.detail << "\", \"" << shown.elapsed << "\", "
       << (shown.spinning ? "spinning" : "spinner still") << (shown.closeButton ? ", close button" : "") << "}";
}

/// A controller on the in-memory toolkit, a manual clock and parent, and a fresh exchange
/// directory.
class Harness {
 public:
  // session.json is written before anything else, because construction reads it. With the default,
  // the clock stands 65 s after the update's start.
  explicit Harness(const std::string& session = defaultSession, double elapsed = 65) {
    writeFile(dir / "session.json", session);
    at(elapsed);
  }

  // No watchdog is given, so the controller's calls to pollStarted and standDown are skipped.
  UpdateProgress::Created create() { return UpdateProgress::create(toolkit, platform, dir.path()); }

  /// Constructs the controller; fails the test if that fails.
  UpdateProgress& construct() {
    auto created = create();
    // The variant holds either the controller or a SessionFailure. Only the controller is kept, so
    // on a failure `controller` stays null.
    if (auto* made = std::get_if<std::shared_ptr<UpdateProgress>>(&created)) controller = *made;
    EXPECT_NE(controller, nullptr) << "construction failed";
    return *controller;
  }

  /// Constructs the controller and runs the launch handler, as main and the event loop do.
  UpdateProgress& launch() {
    construct();
    // run runs the launch handler, and with it the first poll. Later polls come only from
    // fireTimers.
    toolkit.setDelegate(controller);
    toolkit.run();
    return *controller;
  }

  void status(const char* content) {
    // nullptr removes the file, so the poll finds no status.json at all. Any other content
    // replaces the file whole.
    if (content == nullptr) {
      std::filesystem::remove(dir / "status.json");
    } else {
      writeFile(dir / "status.json", content);
    }
  }
  // Sets the manual clock as seconds since the update's start: at(600) puts it at 1'700'000'600.
  void at(double elapsed) { platform.clock = startSeconds + elapsed; }
  void poll(const char* content) {
    status(content);
    // The launch schedules a single timer, so one firing runs exactly one poll.
    toolkit.fireTimers();
  }

  // The controller's views, in the order it makes them.
  ui::memory::MemoryLabel& heading() { return *toolkit.labels.at(0); }
  ui::memory::MemoryLabel& detail() { return *toolkit.labels.at(1); }
  ui::memory::MemoryLabel& elapsed() { return *toolkit.labels.at(2); }
  ui::memory::MemorySpinner& spinner() { return *toolkit.spinners.at(0); }
  ui::memory::MemoryButton& closeButton() { return *toolkit.buttons.at(0); }
  ui::memory::MemoryWindow& window() { return *toolkit.windows.at(0); }
  ui::memory::MemoryContentView& content() {
    // A reference dynamic_cast throws std::bad_cast if the content view is another kind of view.
    // The cast gives access to the memory view's subviews, drawings and shows.
    return dynamic_cast<ui::memory::MemoryContentView&>(*window().contentView());
  }
  // Asks the same question the toolkit asks before a close, so the answer is the controller's
  // close permission.
  bool canClose() { return controller->windowShouldClose(); }
  Shown shown() {
    // closeButton counts as shown when the button is not hidden.
    return {heading().text(), detail().text(), elapsed().text(), spinner().animating, !closeButton().hidden};
  }

  /// Moves the clock on and fires the timer with another status: true when the window and the
  /// exchange directory stayed as they were, that is, when no poll ran.
  bool pollsNoMore() {
    const Shown before = shown();
    const std::set<std::string> files = entryNames(dir.path());
    // Five seconds on and an error status: a poll that ran would change at least the elapsed line
    // and the heading, and would write display.json.
    at(platform.clock - startSeconds + 5);
    poll(R"({"phase":"error","message":"after the end"})");
    return shown() == before && entryNames(dir.path()) == files;
  }

  // Members are destroyed in reverse order: the controller goes first, before the platform,
  // toolkit and directory it refers to.
  TempDir dir;
  MemoryToolkit toolkit;
  platform::ManualPlatform platform;
  std::shared_ptr<UpdateProgress> controller;
};

TEST(UpdateProgressConstructionTest, MakesTheWindowAndItsViewsOffScreenAndNothingMore) {
  Harness h;
  h.construct();

  // One window of the status window's size and title bar controls, not yet titled, laid out,
  // placed or shown.
  ASSERT_EQ(h.toolkit.windows.size(), 1u);
  ui::memory::MemoryWindow& window = h.window();
  EXPECT_EQ(window.width, 500);
  EXPECT_EQ(window.height, 230);
  EXPECT_EQ(window.style, (ui::WindowStyle{.titled = true, .closable = true, .miniaturizable = true}));
  EXPECT_EQ(window.title, "");
  // No delegate is set until the launch, so the weak reference is empty.
  EXPECT_TRUE(window.delegate.expired());
  EXPECT_FALSE(window.centered);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.draws, 0);
  // Nothing is laid out yet: the content view has no subviews and no stack views exist.
  EXPECT_TRUE(h.content().subviews.empty());
  EXPECT_TRUE(h.toolkit.stackViews.empty());
  EXPECT_FALSE(h.toolkit.activated);

  // The views, each with the text it opens with: the heading, the detail that wraps, an empty
  // elapsed line, a still spinner and the close button.
  ASSERT_EQ(h.toolkit.labels.size(), 3u);
  EXPECT_EQ(h.heading().text(), "Preparing update…");
  EXPECT_FALSE(h.heading().wrapping);
  EXPECT_EQ(h.detail().text(), "Closing Orvandale safely. Your shows and settings will be kept.");
  EXPECT_TRUE(h.detail().wrapping);
  EXPECT_EQ(h.elapsed().text(), "");
  EXPECT_FALSE(h.elapsed().wrapping);
  ASSERT_EQ(h.toolkit.spinners.size(), 1u);
  EXPECT_FALSE(h.spinner().animating);
  ASSERT_EQ(h.toolkit.buttons.size(), 1u);
  EXPECT_EQ(h.closeButton().title, "Close status");

  // No timer, no close permission, nothing written.
  EXPECT_TRUE(h.toolkit.timers.empty());
  EXPECT_FALSE(h.canClose());
  // Construction writes nothing, so session.json is still the only entry.
  EXPECT_EQ(entryNames(h.dir.path()), std::set<std::string>{"session.json"});
}

TEST(UpdateProgressConstructionTest, AFailureLeavesNothingBehind) {
  const struct {
    const char* name;
    const char* session;  // nullptr: no session.json at all
    exchange::SessionFailure::Kind kind;
  } cases[] = {
      {"no session.json", nullptr, exchange::SessionFailure::Kind::unreadable},
      {"not JSON", "{", exchange::SessionFailure::Kind::unparsable},
      {"startedAt missing after a valid parentPid", R"({"version":"1","parentPid":5})",
       exchange::SessionFailure::Kind::invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a Harness, which always writes session.json. The case with no
    // session.json removes that file again before create.
    Harness h(c.session != nullptr ? c.session : "");
    if (c.session == nullptr) std::filesystem::remove(h.dir / "session.json");
    auto created = h.create();
    ASSERT_TRUE(std::holds_alternative<exchange::SessionFailure>(created));
    EXPECT_EQ(std::get<exchange::SessionFailure>(created).kind, c.kind);
    EXPECT_TRUE(h.toolkit.windows.empty()) << "the window outlived the failed construction";
    // A use count of 1 means only the toolkit's list still holds the label: the failed controller
    // released its share. The label's text names the one that was kept.
    for (const auto& label : h.toolkit.labels) EXPECT_EQ(label.use_count(), 1) << label->shownText;
    EXPECT_TRUE(h.toolkit.timers.empty());
    // At most one entry: session.json is there in two of the cases and gone in the third, and
    // nothing else is written.
    EXPECT_LE(entryNames(h.dir.path()).size(), 1u);
  }
}

TEST(UpdateProgressConstructionTest, WriteReceiptWritesIntoTheExchangeDirectoryOrDropsTheFailure) {
  Harness h;
  UpdateProgress& controller = h.construct();
  controller.writeReceipt("finished.json", {{"phase", "complete"}});
  EXPECT_EQ(readFile(h.dir / "finished.json"), R"({"phase":"complete"})");
  // With the directory removed, the write fails, and writeReceipt neither throws nor makes the
  // directory again.
  std::filesystem::remove_all(h.dir.path());
  controller.writeReceipt("finished.json", {{"phase", "complete"}});
  EXPECT_FALSE(std::filesystem::exists(h.dir.path()));
}

TEST(UpdateProgressLaunchTest, ShowsTheWindowTitledCentredAndLaidOutAndPollsAtOnce) {
  Harness h;
  h.launch();

  ui::memory::MemoryWindow& window = h.window();
  EXPECT_EQ(window.title, "Updating Orvandale to 4.1.0");
  EXPECT_EQ(window.delegate.lock(), h.controller);
  EXPECT_FALSE(window.releasedWhenClosed);
  EXPECT_TRUE(window.centered);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(h.toolkit.activated);
  EXPECT_FALSE(h.toolkit.terminated);

  // Top to bottom: the spinner beside the heading, the detail, the elapsed line; the close
  // button not yet there. The first poll has run: the elapsed line is filled in.
  EXPECT_EQ(h.content().shows(),
            (Lines{"spinner turning", "label " + preparing, "label " + preparingDetail, "label Elapsed: 1m 5s"}));
  // The first poll found no status.json, which counts as preparing, so the texts stay those of
  // construction. The 65 s of the Harness give "1m 5s".
  EXPECT_EQ(h.shown(), (Shown{preparing, preparingDetail, "Elapsed: 1m 5s", true, false}));
  EXPECT_FALSE(h.canClose());
  EXPECT_TRUE(h.closeButton().action);
  // Preparing is the phase that needs the parent check, so the launch's poll asks once after pid
  // 321.
  EXPECT_EQ(h.platform.processTests, std::vector<std::int32_t>{321});

  // The window is the one layOutStatusWindow lays out (ui/status_window_test.cpp): its row and
  // column hold the controller's own views.
  ASSERT_EQ(h.toolkit.stackViews.size(), 2u);
  // The first stack view is the row, holding the spinner and then the heading. The content view
  // holds only the second one, the column.
  EXPECT_EQ(h.toolkit.stackViews[0]->views,
            (std::vector<std::shared_ptr<ui::View>>{h.toolkit.spinners.at(0), h.toolkit.labels.at(0)}));
  EXPECT_EQ(h.content().subviews, (std::vector<std::shared_ptr<ui::View>>{h.toolkit.stackViews[1]}));

  // ready.json names this process and the window; the poll timer runs every half second.
  EXPECT_EQ(readFile(h.dir / "ready.json"), R"({"pid":4242,"windowId":101})");
  ASSERT_EQ(h.toolkit.timers.size(), 1u);
  // UpdateProgress::pollInterval, half a second.
  EXPECT_EQ(h.toolkit.timers.at(0)->interval, std::chrono::milliseconds(500));
}

using Call = ui::memory::Call;

// Where `call` stands among `calls`: calls.size() when it is not there.
std::size_t positionOf(const std::vector<Call>& calls, const Call& call) {
  // std::find returns the end when the call is missing, and its distance from the beginning is
  // then calls.size().
  return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

TEST(UpdateProgressLaunchTest, RunsTheLaunchSequenceInOrderThenPollsOnce) {
  Harness h;
  h.construct();
  h.toolkit.setDelegate(h.controller);
  // Cleared after setDelegate, so the positions count only the calls of the launch.
  h.toolkit.calls.clear();
  std::map<Call::Kind, std::set<std::string>> filesAt;
  // Each call overwrites the entry for its kind, so filesAt holds the directory as it stood at the
  // latest call of each kind.
  h.toolkit.observer = [&h, &filesAt](const Call& call) { filesAt[call.kind] = entryNames(h.dir.path()); };
  h.toolkit.run();

  // The window is shown laid out, the application activated, and the window drawn before
  // ready.json tells the updater it is on screen, with the window number read only then.
  const std::vector<Call>& calls = h.toolkit.calls;
  const ui::memory::MemoryLabel* elapsed = h.toolkit.labels.at(2).get();
  ASSERT_EQ(h.toolkit.timers.size(), 1u);
  const std::size_t laidOut = positionOf(calls, {Call::Kind::activateConstraints, &h.content()});
  const std::size_t shown = positionOf(calls, {Call::Kind::makeKeyAndOrderFront, &h.window()});
  const std::size_t activated = positionOf(calls, {Call::Kind::activateIgnoringOtherApps});
  const std::size_t drawn = positionOf(calls, {Call::Kind::displayIfNeeded, &h.window()});
  const std::size_t numbered = positionOf(calls, {Call::Kind::windowNumber, &h.window()});
  const std::size_t scheduled = positionOf(calls, {Call::Kind::scheduleRepeatingTimer, h.toolkit.timers.at(0)});
  const std::size_t polled = positionOf(calls, {Call::Kind::setText, elapsed});
  EXPECT_LT(laidOut, shown);
  EXPECT_LT(shown, activated);
  EXPECT_LT(activated, drawn);
  EXPECT_LT(drawn, numbered);
  // Only session.json when the window number is read: ready.json is written after that read.
  EXPECT_EQ(filesAt[Call::Kind::windowNumber], std::set<std::string>{"session.json"});
  // By the time the timer is scheduled, ready.json is in place.
  EXPECT_EQ(filesAt[Call::Kind::scheduleRepeatingTimer], (std::set<std::string>{"ready.json", "session.json"}));
  // The first poll runs at once, once the timer exists, and only once.
  EXPECT_LT(numbered, scheduled);
  EXPECT_LT(scheduled, polled);
  // A missing call would stand at calls.size(), so this shows the poll's setText was recorded at
  // all.
  EXPECT_LT(polled, calls.size());
  // A single setText on the elapsed line means one poll ran: run does not fire the timer.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), Call{Call::Kind::setText, elapsed}), 1);
  EXPECT_EQ(elapsed->shownText, "Elapsed: 1m 5s");
}

TEST(UpdateProgressLaunchTest, CompleteAtLaunchEndsInTheFirstPollBeforeTheTimerFires) {
  Harness h;
  h.status(R"({"phase":"complete"})");
  h.launch();
  EXPECT_TRUE(h.toolkit.terminated);
  // Nothing of the poll runs after the termination request: it is the last call.
  EXPECT_EQ(h.toolkit.calls.back(), Call{Call::Kind::terminate});
  EXPECT_EQ(readFile(h.dir / "finished.json"), R"({"phase":"complete"})");
  // No display.json and no snapshot: the completing poll publishes nothing.
  EXPECT_EQ(entryNames(h.dir.path()),
            (std::set<std::string>{"finished.json", "ready.json", "session.json", "status.json"}));
  const Call elapsedSet{Call::Kind::setText, h.toolkit.labels.at(2).get()};
  // One setText on the elapsed line: the completing poll was the only one.
  EXPECT_EQ(std::count(h.toolkit.calls.begin(), h.toolkit.calls.end(), elapsedSet), 1);
  // The heading, the detail and the close permission are as construction left them.
  EXPECT_EQ(h.shown(), (Shown{preparing, preparingDetail, "Elapsed: 1m 5s", true, false}));
  EXPECT_FALSE(h.canClose());
}

TEST(UpdateProgressLaunchTest, TitleIsThePrefixAndTheVersionVerbatim) {
  const struct {
    const char* version;  // as session.json holds it
    const char* title;
  } cases[] = {
      {"", "Updating Orvandale to "},
      {"4.1.0 beta", "Updating Orvandale to 4.1.0 beta"},
      {" spaced ", "Updating Orvandale to  spaced "},
      {"\\u00e9\\u2026", "Updating Orvandale to é…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Harness h(std::string(R"({"version":")") + c.version + R"(","parentPid":1,"startedAt":0})");
    h.launch();
    EXPECT_EQ(h.window().title, c.title);
  }
}

TEST(UpdateProgressLaunchTest, AFailedReadyFileLeavesTheWindowUpAndThePollRunning) {
  Harness h;
  // A directory at ready.json's name makes that write fail; the launch carries on past it.
  std::filesystem::create_directory(h.dir / "ready.json");
  h.launch();
  EXPECT_TRUE(h.window().visible);
  EXPECT_TRUE(std::filesystem::is_directory(h.dir / "ready.json"));
  // Later polls still run and change the window.
  h.poll(R"({"phase":"installing"})");
  EXPECT_EQ(h.heading().text(), installing);
}

TEST(UpdateProgressLaunchTest, TheTimerAndTheDelegatesDoNotKeepTheControllerAlive) {
  Harness h;
  h.launch();
  std::weak_ptr<UpdateProgress> weak = h.controller;
  // Dropping the only strong reference destroys the controller. The window's delegate, the timer's
  // callback and the close button's action therefore held it only weakly.
  h.controller.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(h.toolkit.timers.empty()) << "the timer went with its controller";
}

// One poll from the state the launch leaves (the construction texts, the spinner turning,
// closing refused): what the controller adds to the phase rules, which have tests of their
// own. It reads status.json and the clock, asks after the parent only when the rules need it,
// and puts the rules' decision on the window or, on completion, writes finished.json and ends.
struct PollRow {
  const char* name;
  const char* status;  // nullptr: no status.json
  // Ten seconds keeps each row clear of the long wait at 600 s, unless the row says otherwise.
  double elapsed = 10;
  bool parentAlive = true;
  Shown shown;
  // When set, the row expects exactly one check, of pid 321; otherwise none.
  bool parentChecked = false;
  bool completes = false;
};

// Each row is one launch poll from a fresh Harness. Complete asks nothing of the parent and ends
// even with the parent gone at 900 s. Installing and unknown phases are not checked either.
// Preparing, a missing status.json and a non-string phase are checked, and with the parent gone
// they turn to the attention heading. The time rows show whole seconds: 599.9 reads as 9m 59s and
// 600 brings the long wait. A negative elapsed time reads as 0m 0s. 1e30 s reads as
// 153722867280912930m 7s, that is 153722867280912930 × 60 + 7 = 9223372036854775807 seconds, the
// largest std::int64_t.
const PollRow pollRows[] = {
    {.name = "complete: finished.json and the end, the window left as it was",
     .status = R"({"phase":"complete"})",
     .elapsed = 900,
     .parentAlive = false,
     .shown = {preparing, preparingDetail, "Elapsed: 15m 0s", true, false},
     .completes = true},
    {.name = "an error: the attention heading, its message, the spinner still, the close button",
     .status = R"({"phase":"error","message":"Disk full"})",
     .shown = {attention, "Disk full", "Elapsed: 0m 10s", false, true}},
    {.name = "installing: its texts, the spinner turning; the parent is not asked after",
     .status = R"({"phase":"installing","message":"not shown"})",
     .parentAlive = false,
     .shown = {installing, installingDetail, "Elapsed: 0m 10s", true, false}},
    {.name = "an unknown phase: the texts of preparing; the parent is not asked after",
     .status = R"({"phase":"downloading"})",
     .parentAlive = false,
     .shown = {preparing, preparingDetail, "Elapsed: 0m 10s", true, false}},
    {.name = "preparing, parent alive",
     .status = R"({"phase":"preparing"})",
     .shown = {preparing, preparingDetail, "Elapsed: 0m 10s", true, false},
     .parentChecked = true},
    {.name = "preparing, parent gone: the attention heading and the message",
     .status = R"({"phase":"preparing","message":"Reopen it"})",
     .parentAlive = false,
     .shown = {attention, "Reopen it", "Elapsed: 0m 10s", false, true},
     .parentChecked = true},
    {.name = "no status.json is preparing",
     .status = nullptr,
     .parentAlive = false,
     .shown = {attention, fallback, "Elapsed: 0m 10s", false, true},
     .parentChecked = true},
    {.name = "a phase that is no string is preparing",
     .status = R"({"phase":3})",
     .shown = {preparing, preparingDetail, "Elapsed: 0m 10s", true, false},
     .parentChecked = true},
    // The rules and the elapsed line take whole seconds from one reading of the clock.
    {.name = "at 599.9 s, not yet the long wait",
     .status = R"({"phase":"installing"})",
     .elapsed = 599.9,
     .shown = {installing, installingDetail, "Elapsed: 9m 59s", true, false}},
    {.name = "at 600.0 s, the long wait: its text, the close button, the spinner turning",
     .status = R"({"phase":"installing"})",
     .elapsed = 600.0,
     .shown = {installing, longWait, "Elapsed: 10m 0s", true, true}},
    {.name = "startedAt in the future",
     .status = R"({"phase":"installing"})",
     .elapsed = -100,
     .shown = {installing, installingDetail, "Elapsed: 0m 0s", true, false}},
    {.name = "startedAt far in the future",
     .status = R"({"phase":"installing"})",
     .elapsed = -1e30,
     .shown = {installing, installingDetail, "Elapsed: 0m 0s", true, false}},
    {.name = "startedAt far in the past",
     .status = R"({"phase":"installing"})",
     .elapsed = 1e30,
     .shown = {installing, longWait, "Elapsed: 153722867280912930m 7s", true, true}},
};

TEST(UpdateProgressPollTest, PutsTheRulesDecisionOnTheWindowOrEnds) {
  for (const PollRow& row : pollRows) {
    SCOPED_TRACE(row.name);
    Harness h(defaultSession, row.elapsed);
    h.platform.parentAlive = row.parentAlive;
    h.status(row.status);
    // The status is written before the launch, so the launch's own poll is the one each row
    // describes.
    h.launch();

    EXPECT_EQ(h.shown(), row.shown);
    // The close permission and the close button's visibility always agree in these rows.
    EXPECT_EQ(h.canClose(), row.shown.closeButton);
    EXPECT_EQ(h.platform.processTests,
              row.parentChecked ? std::vector<std::int32_t>{321} : std::vector<std::int32_t>{});
    EXPECT_EQ(h.toolkit.terminated, row.completes);
    // "<missing>" is what readFile gives for a file that is not there.
    EXPECT_EQ(readFile(h.dir / "finished.json"), row.completes ? R"({"phase":"complete"})" : "<missing>");
  }
}

TEST(UpdateProgressPollTest, PassesTheParentPidToTheProcessTestUnchanged) {
  // Zero, a negative value and both ends of the 32-bit range reach the process check exactly as
  // session.json holds them.
  for (const char* pid : {"0", "-1", "-2147483648", "2147483647"}) {
    SCOPED_TRACE(pid);
    Harness h(std::string(R"({"version":"v","startedAt":0,"parentPid":)") + pid + "}");
    h.launch();
    EXPECT_EQ(h.platform.processTests, std::vector<std::int32_t>{std::stoi(pid)});
  }
}

TEST(UpdateProgressPollTest, ClosingOnceAllowedStaysAllowedWhileTextsAndSpinnerFollowThePhase) {
  Harness h;
  h.status(R"({"phase":"error","message":"Disk full"})");
  h.launch();
  EXPECT_FALSE(h.spinner().animating);
  EXPECT_TRUE(h.canClose());

  h.poll(R"({"phase":"installing"})");
  // The installing texts replace the error's, and the spinner turns again, but the close button
  // stays.
  EXPECT_EQ(h.shown(), (Shown{installing, installingDetail, "Elapsed: 1m 5s", true, true}));
  EXPECT_TRUE(h.canClose());

  // At 650 s, past the 600 s threshold, the long-wait detail replaces restarting's own detail.
  h.at(650);
  h.poll(R"({"phase":"restarting"})");
  EXPECT_EQ(h.shown(), (Shown{restarting, longWait, "Elapsed: 10m 50s", true, true}));
}

TEST(UpdateProgressPollTest, AMomentarilyMissingStatusWithTheParentGoneAllowsClosingForGood) {
  Harness h;
  h.status(R"({"phase":"installing"})");
  h.launch();
  h.platform.parentAlive = false;
  // With the parent gone, the empty report counts as preparing and needs attention, which allows
  // closing.
  h.poll(nullptr);  // no status.json at all: an empty report
  EXPECT_EQ(h.heading().text(), attention);
  EXPECT_TRUE(h.canClose());
  h.poll(R"({"phase":"installing"})");
  // The installing heading comes back, but the permission to close is not withdrawn.
  EXPECT_EQ(h.heading().text(), installing);
  EXPECT_TRUE(h.canClose());
}

// What a poll may find while the updater rewrites status.json in place.
const struct TornStatus {
  const char* name;
  // Builds one half-written form of the file at the given path.
  std::function<void(const std::filesystem::path&)> make;
} tornStatuses[] = {
    {"truncated, nothing written yet", [](const std::filesystem::path& at) { writeFile(at, ""); }},
    {"cut off in a string", [](const std::filesystem::path& at) { writeFile(at, R"({"phase":"insta)"); }},
    {"cut off after a member", [](const std::filesystem::path& at) { writeFile(at, R"({"message":"x",)"); }},
    {"not JSON", [](const std::filesystem::path& at) { writeFile(at, "\xff garbage"); }},
    {"a directory", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }},
};

TEST(UpdateProgressPollTest, AStatusCaughtHalfWrittenLeavesTheLastWholeReportInForce) {
  const struct {
    const char* name;
    const char* whole;  // the last report read whole
    std::string heading;
    std::string detail;
    bool canClose;
  } lastReports[] = {
      {"installing", R"({"phase":"installing"})", installing, installingDetail, false},
      {"an error with its message", R"({"phase":"error","message":"Disk full"})", attention, "Disk full", true},
      {"preparing", R"({"phase":"preparing"})", attention, fallback, true},  // the parent is gone
  };
  for (const auto& last : lastReports) {
    for (const TornStatus& torn : tornStatuses) {
      SCOPED_TRACE(std::string(last.name) + ", then " + torn.name);
      Harness h;
      // With the parent gone, a preparing report turns to the attention heading and the fallback
      // detail, as that row's expected values say.
      h.platform.parentAlive = false;
      h.status(last.whole);
      h.launch();
      // display.json is removed so that any publication by the torn poll would show.
      std::filesystem::remove(h.dir / "display.json");
      // The old file is removed first: create_directory would not replace a file that is already
      // there.
      std::filesystem::remove(h.dir / "status.json");
      torn.make(h.dir / "status.json");
      h.toolkit.fireTimers();

      EXPECT_EQ(h.heading().text(), last.heading);
      EXPECT_EQ(h.detail().text(), last.detail);
      EXPECT_EQ(h.canClose(), last.canClose);
      // Each torn form leaves the last whole report in force, so the phase and close permission
      // are unchanged and nothing is published.
      EXPECT_FALSE(std::filesystem::exists(h.dir / "display.json")) << "the phase or the close permission changed";
    }
  }
}

TEST(UpdateProgressPollTest, BeforeTheFirstWholeReportAHalfWrittenStatusIsAnEmptyReport) {
  for (const TornStatus& torn : tornStatuses) {
    SCOPED_TRACE(torn.name);
    Harness h;
    // With no whole report read yet, the torn file counts as an empty report, and the launch shows
    // preparing while the parent lives.
    torn.make(h.dir / "status.json");
    h.launch();
    EXPECT_EQ(h.heading().text(), preparing);
    h.platform.parentAlive = false;
    h.toolkit.fireTimers();
    // With the parent gone, the same empty report turns to attention with the fallback detail.
    EXPECT_EQ(h.heading().text(), attention);
    EXPECT_EQ(h.detail().text(), fallback);
    // The empty report is published under the phase "preparing".
    EXPECT_EQ(nlohmann::json::parse(readFile(h.dir / "display.json")).at("phase"), "preparing");
  }
}

TEST(UpdateProgressPollTest, EveryFiringPollsAfreshUntilCompletionThenNothingMore) {
  Harness h;
  h.launch();
  h.poll(R"({"phase":"installing"})");
  EXPECT_EQ(h.heading().text(), installing);
  // 66 s gives "1m 6s".
  h.at(66);
  h.poll(R"({"phase":"restarting"})");
  EXPECT_EQ(h.heading().text(), restarting);
  EXPECT_EQ(h.elapsed().text(), "Elapsed: 1m 6s");

  h.poll(R"({"phase":"complete"})");
  EXPECT_TRUE(h.toolkit.terminated);
  // Completion writes finished.json and ends without touching the heading.
  EXPECT_EQ(h.heading().text(), restarting) << "completion leaves the window as it was";
  EXPECT_TRUE(h.pollsNoMore()) << "a poll ran after termination";
}

// What a publication writes: display.json's members, and the snapshot's name and drawing.
using Published = exchange::Display;

struct PublicationStep {
  const char* status;  // nullptr: no status.json
  double elapsed = 10;
  bool parentAlive = true;
  // None means display.json must be absent after this poll. clearPublications runs before every
  // step, so absence means this poll wrote nothing.
  std::optional<Published> display{};  // display.json written by this poll, or none
  const char* snapshot = nullptr;      // the snapshot file written by this poll, or none
};

struct PublicationCase {
  const char* name;
  bool capture;
  // Steps after the first fire the timer once each.
  std::vector<PublicationStep> steps;  // the first step is the poll of the launch
};

// The published key is the phase and the close permission. A changed error message or long-wait
// text alone therefore publishes nothing, while the long wait's close permission at 600 s does
// republish. Snapshots are named after the phase plus ".png", so an empty phase gives ".png".
// Phases holding a path separator or a NUL byte still get display.json but no snapshot. Complete
// publishes nothing.
const PublicationCase publicationCases[] = {
    {"the first poll publishes",
     true,
     {{.status = nullptr,
       .display = Published{"preparing", preparing, preparingDetail, false},
       .snapshot = "preparing.png"}}},
    {"the same key is published once however often status.json is rewritten",
     true,
     {{.status = R"({"phase":"installing"})",
       .display = Published{"installing", installing, installingDetail, false},
       .snapshot = "installing.png"},
      {.status = R"({"phase":"installing"})", .elapsed = 11},
      {.status = R"({"phase":"installing","note":1})", .elapsed = 12},
      {.status = R"({"phase":"installing"})", .elapsed = 13}}},
    {"closing allowed alone republishes the same phase",
     true,
     {{.status = R"({"phase":"installing"})",
       .elapsed = 599,
       .display = Published{"installing", installing, installingDetail, false},
       .snapshot = "installing.png"},
      {.status = R"({"phase":"installing"})",
       .elapsed = 600,
       .display = Published{"installing", installing, longWait, true},
       .snapshot = "installing.png"},
      {.status = R"({"phase":"installing"})", .elapsed = 601}}},
    {"a phase that comes back is published each time",
     true,
     {{.status = R"({"phase":"installing"})",
       .display = Published{"installing", installing, installingDetail, false},
       .snapshot = "installing.png"},
      {.status = R"({"phase":"restarting"})",
       .elapsed = 11,
       .display = Published{"restarting", restarting, restartingDetail, false},
       .snapshot = "restarting.png"},
      {.status = R"({"phase":"installing"})",
       .elapsed = 12,
       .display = Published{"installing", installing, installingDetail, false},
       .snapshot = "installing.png"}}},
    {"an unrecognised word is published under its own name",
     true,
     {{.status = R"({"phase":"downloading"})",
       .parentAlive = false,
       .display = Published{"downloading", preparing, preparingDetail, false},
       .snapshot = "downloading.png"}}},
    {"an empty phase",
     true,
     {{.status = R"({"phase":""})", .display = Published{"", preparing, preparingDetail, false}, .snapshot = ".png"}}},
    {"an error whose message changes publishes the first message only",
     true,
     {{.status = R"({"phase":"error","message":"first"})",
       .display = Published{"error", attention, "first", true},
       .snapshot = "error.png"},
      {.status = R"({"phase":"error","message":"second"})", .elapsed = 11},
      {.status = R"({"phase":"error","message":"third"})", .elapsed = 12}}},
    {"complete publishes nothing",
     true,
     {{.status = R"({"phase":"restarting"})",
       .display = Published{"restarting", restarting, restartingDetail, false},
       .snapshot = "restarting.png"},
      {.status = R"({"phase":"complete"})", .elapsed = 11}}},
    {"closing allowed by an error carries over to the next phase",
     true,
     {{.status = R"({"phase":"error"})",
       .display = Published{"error", attention, fallback, true},
       .snapshot = "error.png"},
      {.status = R"({"phase":"installing"})",
       .elapsed = 11,
       .display = Published{"installing", installing, installingDetail, true},
       .snapshot = "installing.png"},
      {.status = R"({"phase":"installing"})", .elapsed = 700}}},  // the long-wait text arrives, the key stays: nothing
    {"the parent gone while preparing",
     false,
     {{.status = R"({"phase":"preparing"})", .display = Published{"preparing", preparing, preparingDetail, false}},
      {.status = R"({"phase":"preparing"})",
       .elapsed = 11,
       .parentAlive = false,
       .display = Published{"preparing", attention, fallback, true}}}},
    {"no snapshot without capture",
     false,
     {{.status = R"({"phase":"installing"})", .display = Published{"installing", installing, installingDetail, false}},
      {.status = R"({"phase":"error"})", .elapsed = 11, .display = Published{"error", attention, fallback, true}}}},
    {"a phase with a path separator gets no snapshot",
     true,
     {{.status = R"({"phase":"../escape"})", .display = Published{"../escape", preparing, preparingDetail, false}},
      {.status = R"({"phase":"a/b"})", .elapsed = 11, .display = Published{"a/b", preparing, preparingDetail, false}},
      {.status = R"({"phase":"/tmp/orvandale-absolute"})",
       .elapsed = 12,
       .display = Published{"/tmp/orvandale-absolute", preparing, preparingDetail, false}},
      {.status = R"({"phase":"nul\u0000byte"})",
       .elapsed = 13,
       .display = Published{std::string("nul\0byte", 8), preparing, preparingDetail, false}}}},
};

std::string sessionWithCapture(const char* capture) {
  // The capture text goes in before the closing brace: an empty text leaves the default session,
  // and R"(,"capture":true)" turns snapshots on.
  return std::string(R"({"version":"4.1.0","parentPid":321,"startedAt":1700000000000)") + capture + "}";
}

// Removes what the program writes at a publication, so that the next poll shows what it wrote.
void clearPublications(const std::filesystem::path& dir) {
  for (const std::string& name : entryNames(dir)) {
    // Removes only display.json and the snapshots, so session.json, status.json and ready.json
    // stay.
    if (name == "display.json" || name.ends_with(".png")) std::filesystem::remove(dir / name);
  }
}

std::set<std::string> snapshotsIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const std::string& name : entryNames(dir)) {
    if (name.ends_with(".png")) names.insert(name);
  }
  return names;
}

TEST(UpdateProgressPublicationTest, PublishesWhenTheDisplayKeyChanges) {
  for (const PublicationCase& c : publicationCases) {
    SCOPED_TRACE(c.name);
    TempDir outside;
    Harness h(sessionWithCapture(c.capture ? R"(,"capture":true)" : ""));
    for (std::size_t index = 0; index < c.steps.size(); ++index) {
      const PublicationStep& step = c.steps[index];
      SCOPED_TRACE("poll " + std::to_string(index + 1));
      // Clearing before every step ties what is found afterwards to this step's poll alone.
      clearPublications(h.dir.path());
      h.at(step.elapsed);
      h.platform.parentAlive = step.parentAlive;
      // The first step is the launch's own poll; the later ones fire the timer.
      if (index == 0) {
        h.status(step.status);
        h.launch();
      } else {
        h.poll(step.status);
      }

      if (step.display) {
        EXPECT_EQ(exchange::parseDisplay(readFile(h.dir / "display.json")), step.display);
      } else {
        EXPECT_FALSE(std::filesystem::exists(h.dir / "display.json")) << "published again";
      }
      const std::set<std::string> expected =
          step.snapshot != nullptr ? std::set<std::string>{step.snapshot} : std::set<std::string>{};
      EXPECT_EQ(snapshotsIn(h.dir.path()), expected);
    }
    // "../escape" would have led to escape.png beside the exchange directory, and the absolute
    // phase to /tmp/orvandale-absolute.png.
    EXPECT_FALSE(std::filesystem::exists(h.dir.path().parent_path() / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/orvandale-absolute.png"));
  }
}

TEST(UpdateProgressPublicationTest, TheSnapshotShowsTheWindowAsThePollLeftIt) {
  Harness h(sessionWithCapture(R"(,"capture":true)"), 599);
  h.status(R"({"phase":"installing"})");
  h.launch();
  // The memory content view draws as "drawing" followed by one line per view. At 599 s the close
  // button is hidden, so it has no line.
  EXPECT_EQ(readFile(h.dir / "installing.png"), "drawing\nspinner turning\nlabel Installing update…\nlabel " +
                                                    installingDetail + "\nlabel Elapsed: 9m 59s\n");
  h.at(600);
  // At 600 s the long wait allows closing, which republishes the same phase. installing.png is
  // drawn again, now with the button.
  h.toolkit.fireTimers();
  EXPECT_EQ(readFile(h.dir / "installing.png"), "drawing\nspinner turning\nlabel Installing update…\nlabel " +
                                                    longWait + "\nlabel Elapsed: 10m 0s\nbutton Close status\n");
}

// Ways an exchange directory refuses display.json for a while, and gives the room back.
const struct Refusal {
  const char* name;
  bool needsOrdinaryUser;  // the superuser writes through the refusal
  std::function<void(const std::filesystem::path& dir)> refuse;
  std::function<void(const std::filesystem::path& dir)> accept;
} refusals[] = {
    {"a directory stands at display.json's name", false,
     [](const std::filesystem::path& dir) {
       std::filesystem::remove(dir / "display.json");
       // The earlier display.json is removed first, so that a directory can take its name.
       std::filesystem::create_directory(dir / "display.json");
     },
     [](const std::filesystem::path& dir) { std::filesystem::remove(dir / "display.json"); }},
    {"the exchange directory is gone", false,
     [](const std::filesystem::path& dir) { std::filesystem::rename(dir, dir.string() + ".away"); },
     [](const std::filesystem::path& dir) { std::filesystem::rename(dir.string() + ".away", dir); }},
    {"the exchange directory is read-only", true,
     [](const std::filesystem::path& dir) {
       // Taking owner_write away keeps an ordinary user from making files in the directory; the
       // superuser writes anyway.
       std::filesystem::permissions(dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
     },
     [](const std::filesystem::path& dir) {
       std::filesystem::permissions(dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
     }},
};

TEST(UpdateProgressPublicationTest, AFailedPublicationIsTriedAgainAtEachPollUntilItIsInPlace) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    // Run as the superuser, the read-only case would not refuse anything, so it is skipped.
    if (refusal.needsOrdinaryUser && ::geteuid() == 0) continue;
    Harness h(sessionWithCapture(R"(,"capture":true)"));
    const std::filesystem::path dir = h.dir.path();
    h.status(R"({"phase":"installing"})");
    h.launch();
    ASSERT_TRUE(std::filesystem::exists(dir / "installing.png"));

    // The update fails while nothing can be written: three polls see it, none can tell it.
    h.status(R"({"phase":"error","message":"Disk full"})");
    const std::set<std::string> before = entryNames(dir);
    refusal.refuse(dir);
    // The drawing count before the refused polls: none of them may draw a snapshot.
    const int drawn = h.content().drawings;
    for (int poll = 0; poll < 3; ++poll) h.toolkit.fireTimers();
    EXPECT_EQ(h.content().drawings, drawn) << "a snapshot was drawn for a publication that failed";
    refusal.accept(dir);
    // Each entry after the refusal must have been there before it, so a failed write leaves no
    // file of its own.
    for (const std::string& name : entryNames(dir)) EXPECT_EQ(before.count(name), 1u) << "left behind: " << name;

    // Room again: the next poll publishes what the window shows, the snapshot with it.
    h.toolkit.fireTimers();
    EXPECT_EQ(
        nlohmann::json::parse(readFile(dir / "display.json")),
        (nlohmann::json{{"phase", "error"}, {"heading", attention}, {"detail", "Disk full"}, {"canClose", true}}));
    EXPECT_TRUE(std::filesystem::exists(dir / "error.png"));
    EXPECT_EQ(h.content().drawings, drawn + 1);

    // Published: the key is recorded now, and the poll after publishes nothing.
    std::filesystem::remove(dir / "display.json");
    h.toolkit.fireTimers();
    EXPECT_FALSE(std::filesystem::exists(dir / "display.json"));
    EXPECT_EQ(h.content().drawings, drawn + 1);
  }
}

TEST(UpdateProgressPublicationTest, ADirectoryAwayTellsNothingAndOneMadeAgainIsPublishedIntoAtTheNextPoll) {
  // Installing, the parent application closed, as it is by then.
  Harness h(sessionWithCapture(R"(,"capture":true)"));
  h.platform.parentAlive = false;
  const std::filesystem::path dir = h.dir.path();
  h.status(R"({"phase":"installing"})");
  h.launch();
  const std::string shown = readFile(dir / "display.json");

  // While the directory is away, its identity cannot be read, so publish stops at once. A failed
  // status read leaves the last report, installing, in force.
  std::filesystem::rename(dir, dir.string() + ".away");
  for (int poll = 0; poll < 3; ++poll) h.toolkit.fireTimers();
  EXPECT_EQ(h.heading().text(), texts::installingHeading()) << "a missing directory read as an empty report";
  EXPECT_FALSE(h.canClose());
  EXPECT_FALSE(std::filesystem::exists(dir)) << "the poll made the directory";

  // Made again, with the same status and nothing of the program's.
  std::filesystem::create_directory(dir);
  writeFile(dir / "status.json", R"({"phase":"installing"})");
  h.toolkit.fireTimers();
  // The same members as before, rewritten because the directory is another.
  EXPECT_EQ(readFile(dir / "display.json"), shown);
  EXPECT_TRUE(std::filesystem::exists(dir / "installing.png"));
  std::filesystem::remove(dir / "display.json");
  h.toolkit.fireTimers();
  // The new directory's identity is now recorded, so an unchanged display is not published into it
  // twice.
  EXPECT_FALSE(std::filesystem::exists(dir / "display.json")) << "published again into the same directory";
  // The renamed original is outside the TempDir's path, so it is removed here.
  std::filesystem::remove_all(dir.string() + ".away");
}

TEST(UpdateProgressPublicationTest, NoSnapshotWhenThereIsNothingToDraw) {
  for (const bool noContentView : {true, false}) {
    SCOPED_TRACE(noContentView ? "no content view" : "drawing fails");
    Harness h(sessionWithCapture(R"(,"capture":true)"));
    // One run has no content view at all; the other has one whose drawing yields nothing. In both,
    // display.json is still written.
    h.toolkit.contentViewMissing = noContentView;
    h.toolkit.drawingFails = !noContentView;
    h.status(R"({"phase":"installing"})");
    h.launch();
    EXPECT_TRUE(std::filesystem::exists(h.dir / "display.json"));
    EXPECT_TRUE(snapshotsIn(h.dir.path()).empty());
  }
}

TEST(UpdateProgressPublicationTest, ASymlinkAtTheSnapshotNameIsNotFollowed) {
  TempDir outside;
  writeFile(outside / "victim", "untouched");
  Harness h(sessionWithCapture(R"(,"capture":true)"));
  // A symlink at the snapshot's name points at a file outside the exchange directory.
  std::filesystem::create_symlink(outside / "victim", h.dir / "installing.png");
  h.status(R"({"phase":"installing"})");
  h.launch();
  // The publication does not write the PNG through the link.
  EXPECT_EQ(readFile(outside / "victim"), "untouched");
}

TEST(UpdateProgressCloseTest, ARefusedCloseChangesNothingAndThePollsGoOn) {
  Harness h;
  h.status(R"({"phase":"installing"})");
  h.launch();
  const auto files = entryNames(h.dir.path());
  const std::string display = readFile(h.dir / "display.json");

  // requestClose answers with the controller's windowShouldClose, false while closing is not
  // allowed.
  EXPECT_FALSE(h.toolkit.requestClose(h.window()));
  EXPECT_TRUE(h.window().visible);
  EXPECT_FALSE(h.toolkit.terminated);
  EXPECT_FALSE(h.canClose());
  EXPECT_EQ(entryNames(h.dir.path()), files);
  EXPECT_EQ(readFile(h.dir / "display.json"), display);

  // The refusal stops nothing: the next poll still changes the window.
  h.poll(R"({"phase":"restarting"})");
  EXPECT_EQ(h.heading().text(), restarting);
}

TEST(UpdateProgressCloseTest, OnceAllowedTheCloseBoxEndsTheProgramAndWritesNothing) {
  Harness h;
  h.status(R"({"phase":"error"})");
  h.launch();
  // The error allowed closing, and the installing poll keeps that permission.
  h.poll(R"({"phase":"installing"})");  // allowed stays allowed
  const auto files = entryNames(h.dir.path());
  const std::string display = readFile(h.dir / "display.json");

  EXPECT_TRUE(h.toolkit.requestClose(h.window()));
  EXPECT_TRUE(h.toolkit.terminated);
  // terminate is the last call: the close runs nothing after ending the program.
  EXPECT_EQ(h.toolkit.calls.back(), Call{Call::Kind::terminate}) << "the close did more after ending the program";
  EXPECT_TRUE(h.pollsNoMore()) << "a poll ran after termination";
  EXPECT_EQ(entryNames(h.dir.path()), files);
  EXPECT_EQ(readFile(h.dir / "display.json"), display);
}

TEST(UpdateProgressCloseTest, TheCloseButtonEndsTheProgramWhileTheWindowIsOpen) {
  Harness h;
  h.launch();
  // The close button is still hidden before the long wait, so the click does not end the program.
  h.toolkit.click(h.closeButton());
  EXPECT_FALSE(h.toolkit.terminated) << "the hidden button was clickable";

  // At 600 s the long wait allows closing and shows the button.
  h.at(600);
  h.toolkit.fireTimers();
  const auto files = entryNames(h.dir.path());
  h.toolkit.click(h.closeButton());
  EXPECT_TRUE(h.toolkit.terminated);
  // closeStatus ends the program directly, so the window is still open when termination is asked
  // for.
  EXPECT_TRUE(h.window().visible) << "the button does not close the window first";
  EXPECT_EQ(entryNames(h.dir.path()), files);
  // Closing writes no finished.json: the update goes on without this program.
  EXPECT_FALSE(std::filesystem::exists(h.dir / "finished.json"));
}

}  // namespace
}  // namespace orvandale

// The updater's tool, simulate-update, driving the real program through each scenario, and
// telling a misbehaving program apart from one that keeps to the protocol.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Path of the simulate-update executable, given at compile time. simulate puts it before the
// arguments, as the command to run.
const std::string tool = ORVANDALE_SIMULATE_UPDATE;
// Tests of a well-behaved run look for this line in standard output, and tests of a misbehaving
// program check that it is absent.
constexpr const char* keptToProtocol = "result: the program kept to the protocol";

// What one run of the tool left behind: its exit status, or -1 when it did not end within the
// wait, and all it wrote to standard output and standard error.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Takes the arguments by value, so the tool's path is inserted into a copy. A run that does not
// end fails through EXPECT but still returns with status -1, so the caller's own checks report
// too.
Ran simulate(std::vector<std::string> arguments, const ChildProcess::Options& options = {}) {
  arguments.insert(arguments.begin(), tool);
  ChildProcess child(arguments, options);
  const std::optional<int> status = child.wait(60s);
  EXPECT_TRUE(status.has_value()) << "simulate-update did not end";
  return {status.value_or(-1), child.standardOutput(), child.standardError()};
}

// Plays "installing", then "complete", against the shell script `program` (given the exchange
// directory as $1) in place of the real program.
Ran simulateAgainst(const TempDir& dir, const std::string& program) {
  // The shebang is prepended, so `program` holds only the body of the script. chmod 0755 makes the
  // script executable, since the tool runs it as a program.
  writeFile(dir / "program", "#!/bin/sh\n" + program);
  EXPECT_EQ(::chmod((dir / "program").c_str(), 0755), 0);
  // One second at installing, then complete at once. The scripts in the breach tests wait until
  // status.json contains complete.
  writeFile(dir / "timeline.txt", "1 installing\n0 complete\n");
  // The exchange directory is a subdirectory, apart from the script and the timeline, so it holds
  // only what the run writes.
  std::filesystem::create_directory(dir / "exchange");
  return simulate({"--program", (dir / "program").string(), "--timeline", (dir / "timeline.txt").string(), "--dir",
                   (dir / "exchange").string()});
}

// One scenario to play, and what it must leave behind: the exact file names in the exchange
// directory and the phase, canClose and heading of the last display.json.
struct ScenarioCase {
  const char* scenario;
  // Whether --capture is passed. The cases that pass it list one PNG per captured phase in
  // `files`.
  bool capture;
  std::set<std::string> files;  // what the exchange directory holds at the end
  const char* lastPhase;        // the last display.json's phase
  bool lastCanClose;
  const char* lastHeading;
};

// gtest calls this to name a parameter in its messages; without it the struct would print as raw
// bytes. For example, {normal, true} prints as "normal with capture".
void PrintTo(const ScenarioCase& c, std::ostream* out) { *out << c.scenario << (c.capture ? " with capture" : ""); }

// The JSON files that each case's directory holds, except vanishing-directory, which lists its own
// set.
const std::set<std::string> jsonFiles = {"session.json", "status.json", "ready.json", "display.json", "finished.json"};

// Returns a copy with `more` added, leaving jsonFiles untouched. For example, with(jsonFiles,
// {"installing.png"}) gives the five JSON names plus installing.png.
std::set<std::string> with(std::set<std::string> files, std::initializer_list<const char*> more) {
  files.insert(more.begin(), more.end());
  return files;
}

class ScenarioTest : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ScenarioTest, ThePlayedUpdateKeepsToTheProtocol) {
  const ScenarioCase& c = GetParam();
  TempDir dir;
  // Every case here passes --offscreen. The Xvfb test further down is the one that shows a real
  // window.
  std::vector<std::string> arguments = {"--scenario", c.scenario, "--dir", dir.path().string(), "--offscreen"};
  if (c.capture) arguments.push_back("--capture");
  const Ran ran = simulate(arguments);

  // Both streams go into the failure message, so a wrong status shows what the tool said.
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find(keptToProtocol), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("finished.json: {\"phase\":\"complete\"}"), std::string::npos);
  EXPECT_NE(ran.out.find("the program exited with status 0"), std::string::npos);
  // The whole set is compared, so a stray file and a missing snapshot both fail.
  EXPECT_EQ(entryNames(dir.path()), c.files);
  // Compared byte for byte: the breach test shows the tool names a receipt that carries a trailing
  // newline.
  EXPECT_EQ(readFile(dir / "finished.json"), R"({"phase":"complete"})");
  const auto display = nlohmann::json::parse(readFile(dir / "display.json"));
  EXPECT_EQ(display.at("phase"), c.lastPhase);
  EXPECT_EQ(display.at("canClose"), c.lastCanClose);
  EXPECT_EQ(display.at("heading"), c.lastHeading);
  // Every snapshot the case lists, whatever its phase, must measure 500 x 230 pixels.
  for (const std::string& name : c.files) {
    if (name.ends_with(".png")) {
      EXPECT_EQ(test_support::pngSize(readFile(dir / name)), std::make_pair(500u, 230u)) << name;
    }
  }
}

// Each case plays one of the tool's scenarios. The last display.json shows where it stopped: error
// stays at installing with canClose true, and parent-gone ends at preparing under the attention
// heading.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ScenarioTest,
    ::testing::Values(ScenarioCase{.scenario = "normal",
                                   .capture = true,
                                   .files = with(jsonFiles, {"preparing.png", "installing.png", "restarting.png"}),
                                   .lastPhase = "restarting",
                                   .lastCanClose = false,
                                   .lastHeading = "Restarting Orvandale…"},
                      ScenarioCase{.scenario = "normal",
                                   .capture = false,
                                   .files = jsonFiles,
                                   .lastPhase = "restarting",
                                   .lastCanClose = false,
                                   .lastHeading = "Restarting Orvandale…"},
                      ScenarioCase{.scenario = "error",
                                   .capture = false,
                                   .files = jsonFiles,
                                   .lastPhase = "installing",
                                   .lastCanClose = true,
                                   .lastHeading = "Installing update…"},
                      ScenarioCase{.scenario = "parent-gone",
                                   .capture = false,
                                   .files = jsonFiles,
                                   .lastPhase = "preparing",
                                   .lastCanClose = true,
                                   .lastHeading = "Update needs attention"},
                      ScenarioCase{.scenario = "long-wait",
                                   .capture = true,
                                   .files = with(jsonFiles, {"installing.png"}),
                                   .lastPhase = "installing",
                                   .lastCanClose = true,
                                   .lastHeading = "Installing update…"},
                      ScenarioCase{.scenario = "unknown-phase",
                                   .capture = true,
                                   .files = with(jsonFiles, {"preparing.png", "downloading.png", "installing.png"}),
                                   .lastPhase = "installing",
                                   .lastCanClose = false,
                                   .lastHeading = "Installing update…"},
                      // session.json, ready.json and the first snapshot went with the directory.
                      ScenarioCase{.scenario = "vanishing-directory",
                                   .capture = true,
                                   .files = {"status.json", "display.json", "finished.json", "restarting.png"},
                                   .lastPhase = "restarting",
                                   .lastCanClose = false,
                                   .lastHeading = "Restarting Orvandale…"}),
    [](const ::testing::TestParamInfo<ScenarioCase>& info) {
      // gtest allows only letters, digits and underscores in these names, so a hyphen becomes an
      // underscore. "parent-gone" gives "parent_gone", and the capture suffix keeps the two normal
      // cases from clashing.
      std::string name = std::string(info.param.scenario) + (info.param.capture ? "_capture" : "");
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

// The scenarios' expected texts are the catalogue's of the language the tool and the program
// run in, so a desktop in another language checks its update as well.
TEST(SimulateUpdateTest, ChecksTheProgramInTheLanguageItRunsIn) {
  // Each locale comes with the heading its catalogue gives for restarting, the last phase of the
  // normal scenario.
  const struct {
    const char* locale;
    const char* lastHeading;
  } cases[] = {{"de_DE.UTF-8", "Orvandale wird neu gestartet…"}, {"ar_EG.UTF-8", "جارٍ إعادة تشغيل Orvandale…"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    // Only LANG chooses the language. LANGUAGE and LC_ALL are passed as nullopt so they are not
    // taken from the test's environment, where either would outrank LANG.
    const Ran ran =
        simulate({"--scenario", "normal", "--dir", dir.path().string(), "--offscreen"},
                 {.environment = {{"LANG", c.locale}, {"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt}}});
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_NE(ran.out.find(keptToProtocol), std::string::npos) << ran.out;
    EXPECT_EQ(nlohmann::json::parse(readFile(dir / "display.json")).at("heading"), c.lastHeading);
  }
}

// Neither --scenario nor --offscreen is given, so the tool plays its default timeline in an X
// window. QT_QPA_PLATFORM=xcb makes Qt use the server that DISPLAY names.
TEST(SimulateUpdateTest, PlaysTheDefaultTimelineInARealWindow) {
  test_support::XvfbServer xvfb;
  // An empty display name means no server is running, so the test stops here instead of running
  // against no display.
  ASSERT_FALSE(xvfb.display().empty());
  TempDir dir;
  const Ran ran = simulate({"--dir", dir.path().string(), "--capture"},
                           {.environment = {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}}});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find(keptToProtocol), std::string::npos) << ran.out;
  // The default timeline leaves the same snapshots as the normal scenario.
  EXPECT_EQ(entryNames(dir.path()), with(jsonFiles, {"preparing.png", "installing.png", "restarting.png"}));
}

TEST(SimulateUpdateTest, PlaysATimelineFile) {
  TempDir dir;
  // As this file uses the format, a line starting with # is skipped, each line gives seconds and
  // then a phase, quotes let a phase hold spaces, and the words after the phase become its detail.
  writeFile(dir / "timeline.txt",
            "# seconds, then the phase\n"
            "1.5 \"checking disk\"\n"
            "1.5 error Not enough space\n"
            "0 complete\n");
  std::filesystem::create_directory(dir / "exchange");
  const Ran ran = simulate({"--timeline", (dir / "timeline.txt").string(), "--dir", (dir / "exchange").string(),
                            "--offscreen", "--capture"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  // A phase the tool does not know is shown under the preparing heading.
  EXPECT_NE(ran.out.find("display.json: \"checking disk\" · \"Preparing update…\""), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("display.json: \"error\" · \"Update needs attention\" · \"Not enough space\" · canClose true"),
            std::string::npos)
      << ran.out;
  // The snapshot takes the phase's name, space included.
  EXPECT_TRUE(std::filesystem::exists(dir / "exchange" / "checking disk.png"));
}

TEST(SimulateUpdateTest, NamesTheBreachesOfAMisbehavingProgram) {
  TempDir dir;
  // Publishes before its handshake, prints, writes a completion receipt with a newline and
  // ends with status 3.
  const Ran ran = simulateAgainst(
      dir,
      "echo '{\"phase\":\"preparing\",\"heading\":\"h\",\"detail\":\"d\",\"canClose\":false}' > \"$1/display.json\"\n"
      "sleep 0.2\n"
      "echo \"{\\\"pid\\\":$$,\\\"windowId\\\":1}\" > \"$1/ready.json\"\n"
      "echo hello\n"
      "until grep -q complete \"$1/status.json\"; do sleep 0.05; done\n"
      "echo '{\"phase\":\"complete\"}' > \"$1/finished.json\"\n"
      "exit 3\n");
  // Status 1 means breaches were found. Bad options end with 2, as the usage test shows.
  EXPECT_EQ(ran.status, 1);
  // All four breaches must appear in one run, so the tool keeps checking after the first.
  for (const char* breach : {"BREACH: display.json came before ready.json", "BREACH: the program printed: hello",
                             "BREACH: finished.json is not exactly", "BREACH: the program ended with status 3"}) {
    EXPECT_NE(ran.out.find(breach), std::string::npos) << breach << "\n" << ran.out;
  }
  EXPECT_EQ(ran.out.find(keptToProtocol), std::string::npos);
}

TEST(SimulateUpdateTest, NamesAFileOfTheProgramWrittenInPlace) {
  TempDir dir;
  // Keeps to the protocol but for display.json, which it writes at its name: the updater can
  // read it half written.
  const Ran ran = simulateAgainst(
      dir,
      "echo \"{\\\"pid\\\":$$,\\\"windowId\\\":1}\" > \"$1/.ready\" && mv \"$1/.ready\" \"$1/ready.json\"\n"
      "printf '%s' '{\"phase\":\"installing\",\"heading\":\"h\",\"detail\":\"d\",\"canClose\":false}' > "
      "\"$1/display.json\"\n"
      "until grep -q complete \"$1/status.json\"; do sleep 0.05; done\n"
      "printf '%s' '{\"phase\":\"complete\"}' > \"$1/.finished\" && mv \"$1/.finished\" \"$1/finished.json\"\n");
  EXPECT_EQ(ran.status, 1);
  // Even in breach, the tool reports what display.json showed.
  EXPECT_NE(ran.out.find("display.json: \"installing\" · \"h\" · \"d\" · canClose false"), std::string::npos)
      << ran.out;
  // The leading newline checks that the breach starts a line of its own.
  EXPECT_NE(ran.out.find("\nBREACH: display.json was written in place, not replaced in one step"), std::string::npos)
      << ran.out;
  // ready.json and finished.json are written under hidden names and then moved, which replaces
  // each in one step, so neither may be named.
  EXPECT_EQ(ran.out.find("BREACH: ready.json"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("BREACH: finished.json"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find(keptToProtocol), std::string::npos);
}

TEST(SimulateUpdateTest, AProgramThatNeverAnswersTimesOut) {
  TempDir dir;
  // exec turns the script's process into sleep, so the program never writes ready.json.
  writeFile(dir / "silent", "#!/bin/sh\nexec sleep 60\n");
  ASSERT_EQ(::chmod((dir / "silent").c_str(), 0755), 0);
  // --timeout 1 bounds the wait for ready.json. The directory x is not created beforehand.
  const Ran ran = simulate({"--program", (dir / "silent").string(), "--timeout", "1", "--dir", (dir / "x").string()});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.out.find("BREACH: no ready.json within 1 s"), std::string::npos) << ran.out;
}

// The stand-in parent application that the run named in session.json is no longer running.
void expectNoStandInParentLeft(const std::filesystem::path& exchange) {
  // Parsed with exceptions off, so a broken file gives a discarded value that the ASSERT below
  // reports instead of a throw.
  const auto session = nlohmann::json::parse(readFile(exchange / "session.json"), nullptr, false);
  ASSERT_TRUE(session.is_object()) << "no session.json was written";
  const pid_t parent = session.at("parentPid").get<pid_t>();
  ASSERT_NE(parent, ::getpid()) << "the scenario has no stand-in parent";
  // kill with signal 0 sends nothing and only tells whether the process exists. A nonzero result
  // means it is gone.
  EXPECT_NE(::kill(parent, 0), 0) << "the stand-in parent " << parent << " was left running";
}

TEST(SimulateUpdateTest, WhenTheProgramCannotStartItFailsAndLeavesNothingRunning) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    ChildProcess::Options options;
    const char* error;
  } cases[] = {
      {"no program at the path", {"--program", "/nonexistent"}, {}, "no program to run at /nonexistent"},
      {"no directory for the program's output",
       {},
       {.environment = {{"TMPDIR", "/nonexistent"}}},
       "no directory for temporary files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path exchange = dir / c.name;
    std::vector<std::string> arguments = {"--scenario", "parent-gone", "--offscreen", "--dir", exchange.string()};
    // The case's own arguments come after the common ones.
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Ran ran = simulate(arguments, c.options);
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    EXPECT_NE(ran.err.find(c.error), std::string::npos) << ran.err;
    expectNoStandInParentLeft(exchange);
  }
}

TEST(SimulateUpdateTest, NoDirectoryForTemporaryFilesIsAFailureItNames) {
  // /dev/null exists but is not a directory, so both a missing path and a path that is not a
  // directory must be reported.
  for (const char* tmpdir : {"/nonexistent", "/dev/null"}) {
    SCOPED_TRACE(tmpdir);
    const Ran ran = simulate({"--offscreen"}, {.environment = {{"TMPDIR", tmpdir}}});
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    EXPECT_NE(ran.err.find("simulate-update: no directory for temporary files"), std::string::npos) << ran.err;
  }
}

TEST(SimulateUpdateTest, RefusesBadOptionsAndTimelinesWithUsage) {
  TempDir dir;
  // The second line's seconds are a word. The expected error names the place as bad.txt:2.
  writeFile(dir / "bad.txt", "2 preparing\nlater installing\n");
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--scenario"}, "--scenario needs a value"},
      {{"--scenario", "nope"}, "no scenario \"nope\""},
      {{"--timeout", "0"}, "--timeout takes a number of seconds above 0"},
      {{"--timeout", "ten"}, "--timeout takes a number of seconds above 0"},
      {{"--scenario", "error", "--timeline", "x"}, "not both"},
      {{"--timeline", (dir / "missing.txt").string()}, "cannot read the timeline file"},
      {{"--timeline", (dir / "bad.txt").string()}, "bad.txt:2: \"later\" is not a number of seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const Ran ran = simulate(c.arguments);
    // Usage errors end with status 2, apart from breaches with 1, and write nothing to standard
    // output.
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find(c.error), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
  // --help is not an error: status 0, with the usage on standard output.
  const Ran help = simulate({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: simulate-update"), std::string::npos);
  // --list prints the scenarios with their names. Its status is not checked here.
  const Ran list = simulate({"--list"});
  EXPECT_NE(list.out.find("parent-gone:"), std::string::npos);
}

}  // namespace
}  // namespace orvandale

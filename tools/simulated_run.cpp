#include "tools/simulated_run.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "exchange/file_names.h"
#include "exchange/json_record.h"
#include "exchange/session.h"
#include "exchange/status.h"
#include "progress/phase_rules.h"
#include "tools/child_process.h"
#include "tools/directory_watch.h"
#include "tools/protocol_check.h"
#include "tools/report.h"
#include "tools/whole_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace orvandale::simulate {
namespace {

/// A new directory under $TMPDIR (or /tmp), or nothing, said on stderr, when none can be made.
std::optional<fs::path> temporaryDirectory(const char* prefix) {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) {
    std::fprintf(stderr, "simulate-update: no directory for temporary files (%s): %s\n",
                 ::getenv("TMPDIR") != nullptr ? ::getenv("TMPDIR") : "/tmp", error.message().c_str());
    return std::nullopt;
  }
  std::string pattern = (temporary / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "simulate-update: cannot make a directory in %s: %s\n", temporary.c_str(),
                 std::strerror(errno));
    return std::nullopt;
  }
  return fs::path(pattern);
}

/// The exchange directory the options name, made if missing, or else a new one; nothing, said
/// on stderr, when there is none to use.
std::optional<fs::path> exchangeDirectory(const std::optional<fs::path>& named) {
  if (!named) return temporaryDirectory("orvandale-update-");
  const fs::path directory = fs::absolute(*named);
  std::error_code error;
  fs::create_directories(directory, error);
  if (error || !fs::is_directory(directory)) {
    std::fprintf(stderr, "simulate-update: cannot use %s as the exchange directory\n", directory.c_str());
    return std::nullopt;
  }
  return directory;
}

/// The program the options name, or else the one installed beside this tool.
fs::path programPath(const std::optional<fs::path>& named) {
  if (named) return *named;
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).parent_path() / "OrvandaleUpdateProgress";
}

/// Seconds since the epoch, `ago` before now, as session.json's "startedAt" gives them.
double secondsSinceEpoch(std::chrono::seconds ago) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      (std::chrono::system_clock::now() - ago).time_since_epoch());
  return static_cast<double>(since.count()) / 1000.0;
}

/// Removes `directory` with everything in it. The program may be writing a file into it at
/// this moment, which makes one removal fail with the directory not empty: it tries again
/// until the directory is gone, for half a second at the most.
void removeDirectory(const fs::path& directory) {
  std::error_code ignored;
  for (int attempt = 0; attempt < 50 && fs::exists(directory, ignored); ++attempt) {
    if (fs::remove_all(directory, ignored) == static_cast<std::uintmax_t>(-1)) std::this_thread::sleep_for(10ms);
  }
}

bool isComplete(const Step& step) {
  return step.kind == Step::Kind::status && step.phase == progress::phases::complete;
}

class Run {
 public:
  Run(const SimulationOptions& options, const std::vector<Step>& steps, const Scenario* scenario)
      : options_(options), steps_(steps), scenario_(scenario) {}

  int go();

 private:
  bool prepare();
  bool writeSession();
  bool startProgram();
  void writeStatus(const Step& step);
  void perform(const Step& step);
  /// Performs the steps and holds each; whether it wrote "complete". The first is in place
  /// already when `firstWritten`; its hold is still to come.
  bool playSteps(bool firstWritten);
  /// Watches the directory and the program for `seconds`, or until the program has ended.
  void watch(double seconds, const std::string& waitingFor);
  /// A change of a file in the exchange directory, as the watch of it tells it.
  void changed(const FileChange& change);
  void reap();
  /// Takes the program's end: its own, or else the one the tool gives it.
  void settle(bool completed);
  void endProgram();
  /// Ends the stand-in parent application, if there is one still running.
  bool endParent();
  /// What the program printed on stdout and stderr together.
  std::string output() const { return program_ ? program_->standardOutput() : ""; }
  int summary();

  void say(const std::string& line) { timeline_.say(line); }

  const SimulationOptions& options_;
  const std::vector<Step>& steps_;
  const Scenario* scenario_;
  fs::path directory_;
  TimelinePrinter timeline_{::isatty(STDERR_FILENO) == 1};
  // Both are ended, if still running, when the run goes, whichever way it ends.
  std::unique_ptr<process::ChildProcess> parent_;
  std::unique_ptr<process::ChildProcess> program_;
  std::optional<int> status_;
  std::optional<ProtocolCheck> check_;
  // The exchange directory followed from the program's start on, through its removal and
  // its making again.
  std::optional<DirectoryWatch> files_;
  std::set<std::string> snapshotsWritten_;  // every snapshot reported in the run, gone or not
  std::string lastPhase_;
  int statusWrites_ = 0;
};

bool Run::prepare() {
  const std::optional<fs::path> directory = exchangeDirectory(options_.directory);
  if (!directory) return false;
  directory_ = *directory;
  return writeSession();
}

bool Run::writeSession() {
  int parentPid = static_cast<int>(::getpid());
  if (scenario_ != nullptr && scenario_->standInParent) {
    // A process standing in for the application being updated; a step ends it.
    parent_ = std::make_unique<process::ChildProcess>(process::ChildProcess::idle());
    parentPid = static_cast<int>(parent_->pid());
  }
  const exchange::Session session{.version = options_.version,
                                  .parentPid = parentPid,
                                  .startedAt = secondsSinceEpoch(scenario_ != nullptr ? scenario_->startedAgo : 0s),
                                  .capture = options_.capture};
  if (!exchange::writeJsonFile(directory_, exchange::sessionFileName, exchange::sessionRecord(session))) {
    std::fprintf(stderr, "simulate-update: cannot write %s into %s\n", exchange::sessionFileName, directory_.c_str());
    return false;
  }
  return true;
}

bool Run::startProgram() {
  const fs::path program = programPath(options_.program);
  if (::access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "simulate-update: no program to run at %s (use --program)\n", program.c_str());
    return false;
  }
  process::ChildProcess::Options how{.mergeOutput = true};
  if (options_.offscreen) how.environment["QT_QPA_PLATFORM"] = "offscreen";
  timeline_.restart();
  try {
    program_ =
        std::make_unique<process::ChildProcess>(std::vector<std::string>{program.string(), directory_.string()}, how);
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "simulate-update: cannot start %s: %s\n", program.c_str(), error.what());
    return false;
  }
  check_.emplace(static_cast<int>(program_->pid()), options_.capture);
  // From here on every file the program writes is seen, however it writes it.
  files_.emplace(
      directory_, [this](const FileChange& change) { changed(change); }, [](const std::string&) {});
  if (!files_->start()) return false;
  say("started " + program.filename().string() + " (pid " + std::to_string(program_->pid()) + ") on " +
      directory_.string() + (options_.capture ? ", snapshots on" : "") + (options_.offscreen ? ", offscreen" : ""));
  return true;
}

void Run::writeStatus(const Step& step) {
  if (!fs::exists(directory_)) {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
    // The watch takes hold of the new directory at once, before the program can write into it.
    if (files_) files_->followAgain();
    say("made the exchange directory again");
  }
  const exchange::StatusReport report{.phase = step.phase, .message = step.message};
  // Written as a careful updater does: a whole new file renamed over the old one.
  exchange::writeJsonFile(directory_, exchange::statusFileName, exchange::statusRecord(report));
  ++statusWrites_;
  lastPhase_ = progress::phaseOf(report);
  if (check_) check_->statusWritten(step.phase);
}

void Run::perform(const Step& step) {
  switch (step.kind) {
    case Step::Kind::status:
      writeStatus(step);
      say("wrote status.json: " + describe(step));
      break;
    case Step::Kind::endParent: {
      const pid_t parent = parent_ ? parent_->pid() : -1;
      say(endParent() ? "ended the parent application (pid " + std::to_string(parent) + ")"
                      : "no stand-in parent to end: the parent is this tool (use a scenario with one)");
      break;
    }
    case Step::Kind::removeDirectory:
      removeDirectory(directory_);
      if (files_) files_->followAgain();
      say("removed the exchange directory");
      break;
  }
}

bool Run::endParent() {
  if (!parent_) return false;
  parent_->kill();
  parent_.reset();
  return true;
}

void Run::reap() {
  if (status_ || !program_) return;
  status_ = program_->wait(0ms);
}

void Run::changed(const FileChange& change) {
  // Files already there when the watch took hold of the directory (made again, say) are taken
  // as they are found: the program may have written them as the directory came back.
  if (change.change == Change::removed) return;
  const std::string& name = change.name;
  const fs::path path = directory_ / name;
  if (exchange::isProgramFileName(name)) {
    say(check_->programFileChanged(name, change.change, readWholeFile(path).value_or("")));
  } else if (exchange::isSnapshotFileName(name)) {
    // Snapshots are written in place: one is reported once its writer has closed it.
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return;
    snapshotsWritten_.insert(name);
    say(snapshotLine(name, size));
  }
}

void Run::watch(double seconds, const std::string& waitingFor) {
  const Clock::time_point until = after(Clock::now(), seconds);
  const Clock::time_point answerDue = after(timeline_.start(), options_.timeout);
  while (Clock::now() < until) {
    files_->drain(0);
    reap();
    if (status_) return;
    if (!check_->readySeen() && Clock::now() > answerDue) {
      check_->breach("no ready.json within " + secondsText(options_.timeout) + " of the start");
      return;
    }
    const double left = std::chrono::duration<double>(until - Clock::now()).count();
    char line[160];
    std::snprintf(line, sizeof line, "%.1f s  %s: %s, %.1f s left", static_cast<double>(timeline_.elapsedMs()) / 1000.0,
                  lastPhase_.c_str(), waitingFor.c_str(), left > 0 ? left : 0);
    timeline_.live(line);
    files_->drain(20);
  }
}

bool Run::playSteps(bool firstWritten) {
  for (std::size_t index = 0; index < steps_.size() && !status_; ++index) {
    const Step& step = steps_[index];
    if (index > 0 || !firstWritten) perform(step);
    if (isComplete(step)) {
      watch(options_.timeout, "waiting for finished.json and the program's end");
      if (!status_)
        check_->breach("the program did not end within " + secondsText(options_.timeout) + " of \"complete\"");
      return true;
    }
    watch(step.hold, index + 1 < steps_.size() ? "next: " + describe(steps_[index + 1]) : "end of the timeline");
    if (!check_->breaches().empty() && !check_->readySeen()) break;
  }
  return false;
}

void Run::endProgram() {
  reap();
  if (status_) return;
  program_->signal(SIGTERM);
  status_ = program_->wait(2000ms);
  if (!status_) {
    program_->kill();
    status_ = program_->wait(0ms);
  }
}

void Run::settle(bool completed) {
  if (status_) {
    say("the program exited with status " + std::to_string(*status_));
    check_->programEnded(*status_, output());
    return;
  }
  if (!completed) say("the timeline has no \"complete\": ending the program");
  endProgram();
  say("ended the program (status " + std::to_string(*status_) + ")");
  if (completed) check_->breach("the program had to be ended by the tool");
  check_->outputSeen(output());
}

int Run::go() {
  if (!prepare()) return 1;
  // The first status is in place before the program starts, as an updater would have it.
  const bool firstIsStatus = steps_.front().kind == Step::Kind::status;
  if (firstIsStatus) writeStatus(steps_.front());
  if (!startProgram()) {
    // Nothing is left running when the program cannot be started: the stand-in parent goes too.
    endParent();
    return 1;
  }
  if (firstIsStatus) {
    check_->statusWritten(steps_.front().phase);
    say("status.json already holds: " + describe(steps_.front()));
  }
  const bool completed = playSteps(firstIsStatus);
  files_->drain(0);
  timeline_.clearLive();
  settle(completed);
  endParent();
  return summary();
}

int Run::summary() {
  check_->finish(snapshotsWritten_, scenario_ != nullptr ? scenario_->expectations : std::vector<Expectation>{});
  std::printf("\nsummary: %s, %s, %s, %s, %s, program status %s\n",
              scenario_ != nullptr ? ("scenario " + scenario_->name).c_str() : "timeline file",
              countOf(static_cast<std::size_t>(statusWrites_), "status write").c_str(),
              countOf(check_->publications().size(), "publication").c_str(),
              countOf(snapshotsWritten_.size(), "snapshot file").c_str(),
              check_->finishedSeen() ? "finished" : "not finished", status_ ? std::to_string(*status_).c_str() : "?");
  std::printf("exchange directory: %s\n", directory_.c_str());
  // The snapshots still there, to look at.
  for (const std::string& name : snapshotsWritten_) {
    if (fs::exists(directory_ / name)) std::printf("snapshot: %s\n", (directory_ / name).c_str());
  }
  return printVerdict({}, check_->breaches(), "the program kept to the protocol");
}

}  // namespace

int playUpdate(const SimulationOptions& options, const std::vector<Step>& steps, const Scenario* scenario) {
  // A reader of the timeline that goes away (`| head`) must not end the tool before it has
  // ended the processes it started.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    Run run(options, steps, scenario);
    return run.go();
  } catch (const std::exception& error) {
    // The documented statuses hold whatever fails; the run's processes are ended on the way.
    std::fprintf(stderr, "simulate-update: %s\n", error.what());
    return 1;
  }
}

}  // namespace orvandale::simulate

#include "tools/watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "exchange/file_names.h"
#include "exchange/json_file.h"
#include "exchange/session.h"
#include "exchange/status.h"
#include "tools/directory_watch.h"
#include "tools/report.h"
#include "tools/timeline.h"
#include "tools/watch_check.h"
#include "tools/whole_file.h"
#include "tools/write_classifier.h"

namespace fs = std::filesystem;

namespace orvandale::simulate {

namespace {

std::string readAll(const fs::path& path) { return readWholeFile(path).value_or(""); }

// The process's arguments, the program's name first; nothing when it is gone or hidden.
std::optional<std::vector<std::string>> commandLine(const fs::path& process) {
  std::ifstream in(process / "cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(in, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

// The fields of /proc/<pid>/stat after the name: the state first, then the parent's id.
std::optional<std::string> statusFields(const fs::path& process) {
  std::ifstream in(process / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat.substr(close + 2);
}

// Whether the process runs: a zombie, ended but not yet reaped by its parent, has ended.
bool running(int pid) {
  const auto fields = statusFields("/proc/" + std::to_string(pid));
  return fields && (*fields)[0] != 'Z' && (*fields)[0] != 'X';
}

// The process's parent, as /proc names it; empty when the process is gone.
std::string parentOf(const fs::path& process) {
  const auto fields = statusFields(process);
  if (!fields) return {};
  std::istringstream in(*fields);
  std::string state, parent;
  in >> state >> parent;
  return parent;
}

class Watch {
 public:
  Watch(fs::path directory, double timeout)
      : directory_(std::move(directory)),
        timeout_(timeout),
        files_(
            directory_, [this](const FileChange& change) { handle(change); },
            [this](const std::string& line) { say(line); }) {}

  int run();

 private:
  void say(const std::string& line) { timeline_.say(line); }
  /// Handles the changes that arrive within `waitMs`.
  bool drain(int waitMs) { return files_.drain(waitMs); }
  void handle(const FileChange& change);
  void removed(const std::string& name);
  /// session.json or status.json changed: read as the program's own reading steps read it.
  void sessionChanged(Change how);
  void statusChanged(Change how);
  /// Looks for the program's process and whether the one followed has ended.
  void followProgram();
  std::vector<std::pair<int, std::vector<std::string>>> newPrograms();
  bool namesDirectory(const fs::path& process, const std::string& argument) const;

  fs::path directory_;
  double timeout_;
  TimelinePrinter timeline_;
  DirectoryWatch files_;
  WatchCheck check_;
  std::set<std::string> programsFound_;  // the status programs' process ids and their forks', as /proc names them
};

void Watch::handle(const FileChange& change) {
  const std::string& name = change.name;
  if (change.change == Change::removed) {
    removed(name);
  } else if (name == exchange::sessionFileName) {
    sessionChanged(change.change);
  } else if (name == exchange::statusFileName) {
    statusChanged(change.change);
  } else if (exchange::isProgramFileName(name)) {
    say(check_.programFileChanged(name, change.change, readAll(directory_ / name)));
  } else if (exchange::isSnapshotFileName(name) && change.change != Change::present) {
    std::error_code ignored;
    const auto size = fs::file_size(directory_ / name, ignored);
    check_.snapshotWritten(name);
    say(snapshotLine(name, ignored ? 0 : size));
  }
}

void Watch::removed(const std::string& name) {
  if (name == exchange::sessionFileName) check_.sessionChanged(Change::removed, std::nullopt);
  if (name == exchange::sessionFileName || name == exchange::statusFileName || exchange::isProgramFileName(name)) {
    say(name + " removed");
  }
}

void Watch::sessionChanged(Change how) {
  const auto read = exchange::readSession(directory_);
  std::string what;
  if (const auto* session = std::get_if<exchange::Session>(&read)) {
    char startedAt[48];
    std::snprintf(startedAt, sizeof startedAt, "%.0f", session->startedAt * 1000.0);
    what = "version " + jsonString(session->version) + ", parentPid " + std::to_string(session->parentPid) +
           ", startedAt " + startedAt + ", capture " + (session->capture ? "true" : "false");
  } else {
    what = "unusable: " + sessionFailureText(std::get<exchange::SessionFailure>(read));
  }
  say("session.json " + std::string(describe(how)) + ": " + what);
  check_.sessionChanged(how, read);
}

void Watch::statusChanged(Change how) {
  const fs::path path = directory_ / exchange::statusFileName;
  const auto read = exchange::readJsonObject(path);
  // Its bytes are shown only when the program's reading steps refuse it.
  const bool refused = std::holds_alternative<exchange::ReadFailure>(read);
  const std::string bytes = refused ? readAll(path) : std::string();
  const exchange::StatusReport report = check_.statusChanged(how, read, bytes);
  say("status.json " + std::string(describe(how)) + ": " +
      (refused ? "not a JSON object: " + jsonString(shorten(bytes))
               : describe(Step{Step::Kind::status, 0, report.phase, report.message})));
}

bool Watch::namesDirectory(const fs::path& process, const std::string& argument) const {
  std::error_code error;
  fs::path given = argument.empty() ? fs::path(".") : fs::path(argument);
  if (given.is_relative()) given = fs::read_symlink(process / "cwd", error) / given;
  if (error) return false;
  const fs::path named = fs::weakly_canonical(given, error);
  if (error) return false;
  const fs::path watched = fs::weakly_canonical(directory_, error);
  return !error && named == watched;
}

// The status programs in the process table that name the watched directory and were not found
// before, with their arguments (the program's name first).
std::vector<std::pair<int, std::vector<std::string>>> Watch::newPrograms() {
  std::vector<std::pair<int, std::vector<std::string>>> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || programsFound_.contains(pid)) continue;
    // The program's name, as the kernel keeps it: its first 15 bytes.
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != std::string("OrvandaleUpdateProgress").substr(0, 15)) continue;
    // A child of a program found before is a fork of that program on its way to another
    // program (a library starting a helper), not a start of its own; it is known from then
    // on, also once the program's end has left it to another parent.
    if (programsFound_.contains(parentOf(entry.path()))) {
      programsFound_.insert(pid);
      continue;
    }
    auto arguments = commandLine(entry.path());
    if (!arguments || arguments->empty()) continue;
    // A run with another number of arguments is this update's only when one names the directory.
    bool ours = false;
    for (std::size_t i = 1; i < arguments->size() && !ours; ++i) ours = namesDirectory(entry.path(), (*arguments)[i]);
    if (!ours) continue;
    programsFound_.insert(pid);
    found.emplace_back(std::stoi(pid), std::move(*arguments));
  }
  return found;
}

void Watch::followProgram() {
  if (!check_.programGone()) {
    for (const auto& [pid, arguments] : newPrograms()) {
      if (check_.started()) {
        // The lock on the directory sends it away at once; it is named while it lasts.
        if (check_.programPid() && pid != *check_.programPid()) {
          say("a second program started on the directory (pid " + std::to_string(pid) + ")");
          check_.secondProgramStarted(pid);
        }
        continue;
      }
      // Whatever the updater wrote before it started the program is taken in first.
      if (!drain(0)) return;
      const int count = static_cast<int>(arguments.size()) - 1;
      say("the program started (pid " + std::to_string(pid) +
          (count != 1 ? ", " + std::to_string(count) + " arguments" : "") + ")");
      check_.programStarted(pid, count, exchange::readSession(directory_));
    }
  }
  if (const auto pid = check_.programPid(); pid && !check_.programGone() && !running(*pid)) {
    drain(0);  // its last files come before its end
    say("the program (pid " + std::to_string(*pid) + ") ended");
    check_.programEnded();
  }
}

int Watch::run() {
  if (!files_.usable()) return 1;
  std::printf("watching for finished.json and the program's end, for at most %s\n", secondsText(timeout_).c_str());
  if (!files_.start()) return 2;
  const Clock::time_point deadline = after(timeline_.start(), timeout_);
  bool timedOut = false;
  for (;;) {
    if (!drain(50)) return 2;
    followProgram();
    if (check_.programGone() && (check_.finishedSeen() || check_.completeWritten())) break;
    if (Clock::now() >= deadline) {
      timedOut = true;
      break;
    }
  }
  drain(0);
  if (timedOut) say("the watch's time is up");
  check_.finish(timeout_, timedOut);

  const auto pid = check_.programPid();
  std::printf("\nsummary: %s (%d in place), %s, %s, %s, program %s\n",
              countOf(static_cast<std::size_t>(check_.statusWrites()), "status write").c_str(),
              check_.statusWrittenInPlace(), countOf(check_.publications(), "publication").c_str(),
              countOf(check_.snapshots(), "snapshot file").c_str(), check_.finishedSeen() ? "finished" : "not finished",
              !pid ? "not seen"
                   : ("pid " + std::to_string(*pid) + (check_.programGone() ? " ended" : " still running")).c_str());
  std::printf("exchange directory: %s\n", directory_.c_str());
  return printVerdict(check_.notes(), check_.breaches(), "the updater and the program kept to the protocol");
}

}  // namespace

int watchExchange(const std::filesystem::path& directory, double timeoutSeconds) {
  std::error_code error;
  fs::path absolute = fs::absolute(directory, error).lexically_normal();
  if (error) absolute = directory;
  if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();  // a trailing "/"
  Watch watch(absolute, timeoutSeconds);
  return watch.run();
}

}  // namespace orvandale::simulate

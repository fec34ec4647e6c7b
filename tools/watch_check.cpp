/*
 * Sorts what a watch of the exchange directory sees into breaches by the updater, breaches by the
 * program, and notes. The watcher calls sessionChanged and statusChanged as files change,
 * programStarted and secondProgramStarted as processes appear, and programEnded once the program's
 * process is gone. It then calls finish once, after which breaches() and notes are read. Ready,
 * complete, finished and closing state is passed to and read back from the inner check_.
 * sessionFault_ records that the updater already caused the program's silent exit, so later "no
 * ready.json" messages are held back.
 */
#include "tools/watch_check.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "exchange/file_names.h"
#include "progress/phase_rules.h"
#include "tools/report.h"
#include "tools/timeline.h"

namespace orvandale::simulate {

namespace {

// Example: 1 gives "once", 3 gives "3 times".
std::string times(int count) { return count == 1 ? "once" : std::to_string(count) + " times"; }

// Whether the program's phase rules tell `phase` apart from the others; any other phase shows
// the texts of "preparing" under its own name, which is worth a note to the updater's author.
bool isKnownPhase(std::string_view phase) {
  // A linear search of the program's phase list; the comparison is exact and case-sensitive.
  return std::find(std::begin(progress::knownPhases), std::end(progress::knownPhases), phase) !=
         std::end(progress::knownPhases);
}

}  // namespace

// A file that is not there (ENOENT) is called "missing"; any other read error shows the system's
// message.
std::string sessionFailureText(const exchange::SessionFailure& failure) {
  switch (failure.kind) {
    case exchange::SessionFailure::Kind::unreadable:
      return failure.error == std::errc::no_such_file_or_directory ? "missing"
                                                                   : "unreadable (" + failure.error.message() + ")";
    case exchange::SessionFailure::Kind::unparsable: return "not a JSON object";
    case exchange::SessionFailure::Kind::invalid: return "without a usable \"version\", \"parentPid\" or \"startedAt\"";
  }
  // Reached only for a value outside the three kinds.
  return "unusable";
}

void WatchCheck::sessionBreach(const SessionRead& read, const char* when) {
  const auto* failure = std::get_if<exchange::SessionFailure>(&read);
  // A session that loaded is no breach.
  if (failure == nullptr) return;
  updater_.push_back("session.json was " + sessionFailureText(*failure) + " " + when +
                     ": the program's own reader refuses it, and the program exits with status 1, showing nothing");
  sessionFault_ = true;
}

void WatchCheck::programStarted(int pid, int arguments, const SessionRead& session) {
  // Only the first start counts; later ones go to secondProgramStarted.
  if (started()) return;
  check_.programStarted(pid);
  // The capture request is passed on even when the argument count is wrong.
  if (const auto* loaded = std::get_if<exchange::Session>(&session)) check_.captureAsked(loaded->capture);
  // `arguments` leaves out the program's name. A wrong count is the only breach reported for this
  // start, since the program exits before it reads session.json.
  if (arguments != 1) {
    updater_.push_back("the program (pid " + std::to_string(pid) + ") was started with " + std::to_string(arguments) +
                       " arguments, not exactly one (the exchange directory): it exits with status 1, showing nothing");
    sessionFault_ = true;
    return;
  }
  sessionBreach(session, "when the program started");
}

void WatchCheck::secondProgramStarted(int pid) {
  // A pid already reported is not reported again. Without a followed program, the first pid prints
  // as 0.
  if (!secondPrograms_.insert(pid).second) return;
  updater_.push_back("a second program (pid " + std::to_string(pid) +
                     ") was started on the exchange directory while pid " + std::to_string(programPid().value_or(0)) +
                     " runs: one program per update; the second exits with status 1, showing and writing nothing");
}

void WatchCheck::sessionChanged(Change how, const std::optional<SessionRead>& read) {
  // Kept for finish, which uses the latest read to explain a missing ready.json. After a removal
  // it holds nullopt.
  session_ = read;
  if (started()) {
    // Removing it changes nothing for a program that has read it; a new one goes unseen.
    if (how != Change::removed) ++sessionChangesAfterStart_;
    return;
  }
  if (read) {
    if (const auto* loaded = std::get_if<exchange::Session>(&*read)) check_.captureAsked(loaded->capture);
  }
}

exchange::StatusReport WatchCheck::statusChanged(Change how, const ObjectRead& read, const std::string& bytes) {
  exchange::StatusReport report;
  if (const auto* object = std::get_if<nlohmann::json>(&read)) {
    report = exchange::statusFromObject(*object);
  } else {
    // Only the bytes of the first refused write are kept, for the summary in finish. A refused
    // write leaves the report without a phase.
    if (invalid_++ == 0) firstInvalid_ = bytes;
  }
  ++statusWrites_;
  // Each in-place write is listed by its phase, in the order seen, for the breach in finish.
  if (how == Change::inPlace)
    inPlacePhases_.push_back(report.phase ? jsonString(*report.phase) : std::string("(no phase)"));
  // Each unknown phase is noted once, however often it is written.
  if (report.phase && !notedPhases_.contains(*report.phase) && !isKnownPhase(*report.phase)) {
    notedPhases_.insert(*report.phase);
    notes_.push_back("the phase " + jsonString(*report.phase) +
                     " is not one the program tells apart: it shows the texts of \"preparing\" under that name");
  }
  check_.statusWritten(report.phase);
  return report;
}

void WatchCheck::programEnded() {
  // A second call is ignored, so its breaches are never added twice.
  if (ended_) return;
  ended_ = true;
  const std::string pid = std::to_string(programPid().value_or(0));
  if (!check_.readySeen()) {
    // When a session or argument breach already explains the missing ready.json, this message
    // would only repeat it.
    if (!sessionFault_) {
      updater_.push_back("the program (pid " + pid +
                         ") ended without writing ready.json: it exits so, with status 1, when it is not given "
                         "exactly one argument, when session.json is unusable, or when it has no display to open");
    }
    return;
  }
  if (!check_.completeWritten()) {
    // Ending early is the user's choice when closing was allowed, so it is a note. When it was not
    // allowed, it is the program's fault.
    if (check_.closingAllowed()) {
      notes_.push_back(
          "the program ended before \"complete\" was written, while closing was allowed: the user closed "
          "the status window");
    } else {
      program_.push_back("the program ended before \"complete\" was written, while closing was not allowed");
    }
  } else if (!check_.finishedSeen()) {
    program_.push_back("the program ended without writing finished.json");
  }
}

void WatchCheck::finish(double seconds, bool timedOut) {
  const std::string within = secondsText(seconds);
  if (!check_.completeWritten()) updater_.push_back("no \"complete\" was written within " + within);
  // Held back once programEnded has run or a session fault is known, since both already explain
  // the missing ready.json. Otherwise the cause is told from the last session read.
  if (!check_.readySeen() && !ended_ && !sessionFault_) {
    const auto* failure = session_ ? std::get_if<exchange::SessionFailure>(&*session_) : nullptr;
    if (!session_ || failure != nullptr) {
      updater_.push_back("no ready.json appeared, and session.json was " +
                         (failure != nullptr ? sessionFailureText(*failure) : std::string("never written")) +
                         ": the program exits with status 1 without a usable one, showing nothing");
    } else {
      updater_.push_back(
          "no ready.json appeared: the program was not started on this directory, or it ended at once "
          "with status 1 (not exactly one argument, or no display to open)");
    }
  }
  // Blamed on the program only when the watch timed out with everything else done.
  if (check_.readySeen() && !ended_ && check_.completeWritten() && timedOut) {
    program_.push_back("the program was still running " + within + " into the watch, after \"complete\" was written");
  }
  if (!inPlacePhases_.empty()) {
    std::string phases;
    for (const std::string& phase : inPlacePhases_) phases += (phases.empty() ? "" : ", ") + phase;
    updater_.push_back("status.json was written in place " + times(statusWrittenInPlace()) + " (" + phases +
                       "): a poll can read it half written; write a new file beside it and rename it over "
                       "status.json");
  }
  if (invalid_ > 0) {
    updater_.push_back("status.json was not a JSON object " + times(invalid_) + ", first " +
                       jsonString(shorten(firstInvalid_, 60)) + ": a poll that reads it takes no phase from it");
  }
  if (sessionChangesAfterStart_ > 0) {
    updater_.push_back("session.json was changed " + times(sessionChangesAfterStart_) +
                       " after the program started: the program reads it once, at its start, and never sees a change");
  }
  // Must come last, after every breach above has been added.
  check_.finish(snapshots_, {});
}

std::vector<std::string> WatchCheck::breaches() const {
  std::vector<std::string> all;
  // Updater breaches come first, then the inner check's program breaches, then this class's own,
  // each with the side that is blamed.
  for (const std::string& breach : updater_) all.push_back("updater: " + breach);
  for (const std::string& breach : check_.breaches()) all.push_back("program: " + breach);
  for (const std::string& breach : program_) all.push_back("program: " + breach);
  return all;
}

}  // namespace orvandale::simulate

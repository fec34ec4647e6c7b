/*
 * Checks one run of the program against the exchange protocol as the simulated updater sees it.
 * The caller reports each status it wrote, each file the program wrote and how, the program's
 * output and its end, and each broken rule is recorded through breach. State builds up across
 * calls: the phases written, whether ready.json and finished.json appeared, whether closing was
 * allowed, and the displays published. finish runs last, checking those displays against the
 * snapshots and the caller's expectations.
 */
#include "tools/protocol_check.h"

#include <algorithm>

#include "exchange/file_names.h"
#include "exchange/finished.h"
#include "exchange/json_record.h"
#include "progress/phase_rules.h"
#include "tools/report.h"

namespace orvandale::simulate {

ProtocolCheck::ProtocolCheck(std::optional<int> programPid, bool capture) : programPid_(programPid), capture_(capture) {
  // Before any status.json is read, the program is in the phase of a report without one.
  writtenPhases_.insert(progress::phaseOf(exchange::StatusReport{}));
}

void ProtocolCheck::programStarted(int pid) {
  // A pid given to the constructor is kept; a later start does not replace it.
  if (!programPid_) programPid_ = pid;
}

void ProtocolCheck::statusWritten(const std::optional<std::string>& phase) {
  writtenPhases_.insert(progress::phaseOf(exchange::StatusReport{.phase = phase}));
  // completeWritten_ gates both finishedAppeared and programEnded.
  if (phase == progress::phases::complete) completeWritten_ = true;
}

std::optional<exchange::Ready> ProtocolCheck::readyAppeared(const std::string& bytes) {
  const std::optional<exchange::Ready> ready = exchange::parseReady(bytes);
  // Tested before ready_ is set, so only a repeat is flagged; the repeat is still parsed and its
  // pid checked again.
  if (ready_) breach("ready.json was written a second time");
  ready_ = true;
  // Any recorded display means display.json was seen first.
  if (!displays_.empty()) breach("ready.json came after display.json; it must come first");
  if (!ready) {
    breach("ready.json is not an object of the integers \"pid\" and \"windowId\": " + bytes);
  } else if (!programPid_) {
    // Without a pid so far, the program's is the one ready.json gives.
    programPid_ = static_cast<int>(ready->pid);
  } else if (ready->pid != *programPid_) {
    breach("ready.json gives pid " + std::to_string(ready->pid) + ", but the program's pid is " +
           std::to_string(*programPid_));
  }
  return ready;
}

std::optional<exchange::Display> ProtocolCheck::displayAppeared(const std::string& bytes) {
  std::optional<exchange::Display> display = exchange::parseDisplay(bytes);
  if (!ready_) breach("display.json came before ready.json");
  if (finished_) breach("display.json was written after finished.json");
  if (!display) {
    breach(
        "display.json is not an object of the strings \"phase\", \"heading\", \"detail\" and the boolean "
        "\"canClose\": " +
        bytes);
    // An unparsable display is not recorded, so it meets no expectation and requires no snapshot.
    return display;
  }
  const std::string& phase = display->phase;
  if (!writtenPhases_.contains(phase))
    breach("display.json shows the phase " + jsonString(phase) + ", which was never written");
  if (phase == progress::phases::complete) breach("display.json was published for \"complete\"");
  if (closingAllowed_ && !display->canClose) breach("closing was allowed, then display.json says it is not");
  // Latches: for displays with canClose false, true, false, the third is a breach.
  closingAllowed_ = closingAllowed_ || display->canClose;
  displays_.push_back(*display);
  return display;
}

void ProtocolCheck::finishedAppeared(const std::string& bytes) {
  if (!completeWritten_) breach("finished.json appeared before \"complete\" was written");
  // Byte for byte what the program's own completion writes.
  const std::string expected = exchange::serialiseJsonRecord(exchange::finishedRecord()).value_or("");
  if (bytes != expected) breach("finished.json is not exactly " + expected + ": " + bytes);
  // Set even when the bytes differ, so later displays are still flagged as coming after it.
  finished_ = true;
}

void ProtocolCheck::writtenInPlace(const std::string& name) {
  const std::string what =
      name + " was written in place, not replaced in one step: the updater can read it half written";
  // A file rewritten in place many times is reported once.
  if (std::find(breaches_.begin(), breaches_.end(), what) == breaches_.end()) breach(what);
}

std::string ProtocolCheck::programFileChanged(const std::string& name, Change how, const std::string& bytes) {
  if (how == Change::inPlace) writtenInPlace(name);
  if (name == exchange::readyFileName) return readyLine(readyAppeared(bytes), bytes);
  if (name == exchange::displayFileName) return displayLine(displayAppeared(bytes), bytes);
  // Any name other than the two above is taken as finished.json.
  finishedAppeared(bytes);
  return "finished.json: " + bytes;
}

void ProtocolCheck::outputSeen(std::string_view output) {
  // Only the first 400 characters go into the breach.
  if (!output.empty()) breach("the program printed: " + std::string(output.substr(0, 400)));
}

void ProtocolCheck::programEnded(int status, std::string_view output) {
  outputSeen(output);
  if (!completeWritten_) {
    // Returns here so that an early end is reported once, not also as a bad status and a missing
    // finished.json.
    breach("the program ended with status " + std::to_string(status) + " before \"complete\" was written");
    return;
  }
  if (status != 0) breach("the program ended with status " + std::to_string(status) + " after completion, not 0");
  if (!finished_) breach("the program ended without writing finished.json");
}

void ProtocolCheck::finish(const std::set<std::string>& snapshots, const std::vector<Expectation>& expectations) {
  // Only the first name in set order is quoted.
  if (!capture_ && !snapshots.empty()) breach("snapshots were written without \"capture\": " + *snapshots.begin());
  if (capture_) {
    for (const exchange::Display& display : displays_) {
      // A phase with no snapshot name requires no snapshot.
      const std::optional<std::string> name = exchange::snapshotFileName(display.phase);
      if (name && !snapshots.contains(*name)) breach("no snapshot " + *name + " was written");
    }
  }
  for (const Expectation& expected : expectations) {
    bool met = false;
    for (const exchange::Display& display : displays_) {
      // Unset fields of an expectation match anything: phase "error" with only canClose true is
      // met by any error display that allowed closing.
      met = met || (display.phase == expected.phase && (!expected.heading || display.heading == *expected.heading) &&
                    (!expected.detail || display.detail == *expected.detail) &&
                    (!expected.canClose || display.canClose == *expected.canClose));
    }
    if (!met) breach("expected " + expected.why + " (phase " + jsonString(expected.phase) + "), never published");
  }
}

}  // namespace orvandale::simulate

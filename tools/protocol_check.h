#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/display.h"
#include "exchange/ready.h"
#include "tools/timeline.h"
#include "tools/write_classifier.h"

namespace orvandale::simulate {

/// Checks what the program does against the exchange directory protocol, event by event as
/// the updater sees them, and keeps every breach it finds in words.
class ProtocolCheck {
 public:
  /// A check of a program whose process id is `programPid`, or, without one, whose ready.json
  /// tells it; `capture` is whether session.json asks for snapshots.
  ProtocolCheck(std::optional<int> programPid, bool capture);

  /// The program's process was seen starting with `pid`: ready.json must give it. Nothing when
  /// the pid is known already.
  void programStarted(int pid);

  /// session.json asks for snapshots, or not, as the program will read it at its start.
  void captureAsked(bool capture) { capture_ = capture; }

  /// The updater rewrote status.json with this phase (none: no "phase" member).
  void statusWritten(const std::optional<std::string>& phase);

  /// A new ready.json with these bytes. Without a pid so far, the one it gives is the program's
  /// from now on. Returns what it says, or nothing when it is not a ready.json at all.
  std::optional<exchange::Ready> readyAppeared(const std::string& bytes);
  /// A new display.json with these bytes. Returns what it says the window shows, or nothing
  /// when it is not a display.json at all.
  std::optional<exchange::Display> displayAppeared(const std::string& bytes);
  /// A new finished.json with these bytes.
  void finishedAppeared(const std::string& bytes);

  /// The program wrote its file `name` at its name rather than renaming a whole new file over
  /// it, so that the updater can read it half written. Named once for each file.
  void writtenInPlace(const std::string& name);

  /// One of the program's records (`name` passes exchange::isProgramFileName) changed, written
  /// as `how` says, and now holds `bytes`: checked as the file it is. Returns the timeline line
  /// that tells it.
  std::string programFileChanged(const std::string& name, Change how, const std::string& bytes);

  /// The program ended with `status` (128 + signal when a signal ended it), having printed
  /// `output` on stdout and stderr together.
  void programEnded(int status, std::string_view output);

  /// What the program printed on stdout and stderr together, when the tool had to end it: the
  /// program must print nothing, ever.
  void outputSeen(std::string_view output);

  /// At the end of a run: the snapshot files written during it, and what the scenario
  /// expects the program to have published.
  void finish(const std::set<std::string>& snapshots, const std::vector<Expectation>& expectations);

  void breach(std::string what) { breaches_.push_back(std::move(what)); }
  const std::vector<std::string>& breaches() const { return breaches_; }
  const std::vector<exchange::Display>& publications() const { return displays_; }
  std::optional<int> programPid() const { return programPid_; }
  bool readySeen() const { return ready_; }
  bool finishedSeen() const { return finished_; }
  bool completeWritten() const { return completeWritten_; }
  bool closingAllowed() const { return closingAllowed_; }

 private:
  std::optional<int> programPid_;
  bool capture_;
  std::set<std::string> writtenPhases_;  // every phase the program was given, from the start
  bool completeWritten_ = false;
  bool ready_ = false;
  bool finished_ = false;
  bool closingAllowed_ = false;
  std::vector<exchange::Display> displays_;
  std::vector<std::string> breaches_;
};

}  // namespace orvandale::simulate

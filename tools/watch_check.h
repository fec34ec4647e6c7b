#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/display.h"
#include "exchange/json_file.h"
#include "exchange/session.h"
#include "exchange/status.h"
#include "tools/protocol_check.h"
#include "tools/write_classifier.h"

namespace orvandale::simulate {

/// Words for why session.json is unusable: "missing", "not a JSON object", …
std::string sessionFailureText(const exchange::SessionFailure& failure);

/// The breaches and notes of a watched update, on both sides, from the directory's files as
/// they change and the program's process as it is seen. Every breach begins with the side
/// that broke the protocol: "updater: " or "program: ".
class WatchCheck {
 public:
  using SessionRead = std::variant<exchange::Session, exchange::SessionFailure>;
  using ObjectRead = std::variant<nlohmann::json, exchange::ReadFailure>;

  /// The program's process was seen running, with this many arguments and session.json as
  /// the program's own reader read it then. Marks the program's start.
  void programStarted(int pid, int arguments, const SessionRead& session);

  /// Another program's process was seen running on the directory while the one followed runs.
  void secondProgramStarted(int pid);

  /// session.json changed; `read` is the program's own reader's result (nothing: removed).
  /// Any change but its removal after the program's start is a breach.
  void sessionChanged(Change how, const std::optional<SessionRead>& read);

  /// status.json changed; `read` is the program's own reading steps' result, `bytes` the file
  /// (needed only when `read` failed). Returns the phase and message the program takes from it.
  exchange::StatusReport statusChanged(Change how, const ObjectRead& read, const std::string& bytes);

  /// One of the program's records changed: its bytes as they are now. Returns the timeline
  /// line that tells it (see ProtocolCheck::programFileChanged).
  std::string programFileChanged(const std::string& name, Change how, const std::string& bytes) {
    return check_.programFileChanged(name, how, bytes);
  }
  void snapshotWritten(const std::string& name) { snapshots_.insert(name); }

  /// The program's process (pid known from its start or ready.json) is gone.
  void programEnded();

  /// At the end of the watch, after `seconds`; `timedOut` when it ended by the timeout.
  void finish(double seconds, bool timedOut);

  std::vector<std::string> breaches() const;
  const std::vector<std::string>& notes() const { return notes_; }

  /// The program's pid: the one seen starting, or else the one its ready.json gives.
  std::optional<int> programPid() const { return check_.programPid(); }
  /// Whether the program was seen starting, or its ready.json appeared.
  bool started() const { return check_.programPid() || check_.readySeen(); }
  bool programGone() const { return ended_; }
  bool completeWritten() const { return check_.completeWritten(); }
  bool finishedSeen() const { return check_.finishedSeen(); }
  std::size_t publications() const { return check_.publications().size(); }
  int statusWrites() const { return statusWrites_; }
  int statusWrittenInPlace() const { return static_cast<int>(inPlacePhases_.size()); }
  std::size_t snapshots() const { return snapshots_.size(); }

 private:
  void sessionBreach(const SessionRead& read, const char* when);

  // The program's side, told every status and every file of the program as they come; it
  // learns the program's pid from its start or its ready.json.
  ProtocolCheck check_{std::nullopt, false};
  bool ended_ = false;
  bool sessionFault_ = false;  // a breach about session.json explains an early end already
  std::optional<SessionRead> session_;
  std::set<std::string> notedPhases_;
  std::set<std::string> snapshots_;
  int statusWrites_ = 0;
  std::vector<std::string> inPlacePhases_;  // of each status.json written in place, in order
  int invalid_ = 0;
  std::string firstInvalid_;
  int sessionChangesAfterStart_ = 0;
  std::set<int> secondPrograms_;
  std::vector<std::string> updater_;
  std::vector<std::string> program_;
  std::vector<std::string> notes_;
};

}  // namespace orvandale::simulate

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/display.h"
#include "exchange/ready.h"

namespace orvandale::simulate {

using Clock = std::chrono::steady_clock;

/// The time `seconds` after `from`, at most a century: a timeout or a hold of 1e300 s, or
/// "inf", waits that long instead of overflowing the clock into the past and ending at once.
Clock::time_point after(Clock::time_point from, double seconds);

/// `seconds` for a message, as few digits as it takes: "10 s", "0.5 s".
std::string secondsText(double seconds);

/// Prints a run's timeline on stdout: each line with the milliseconds since the run's start,
/// flushed so that a reader of the output follows the run as it goes. On a terminal a live
/// line on stderr can say what the run is waiting for, between the timeline's lines.
class TimelinePrinter {
 public:
  /// `liveLine`: whether `live` shows anything (stderr is a terminal, say).
  explicit TimelinePrinter(bool liveLine = false) : liveLine_(liveLine) {}

  /// The run starts now: from here on the lines count their milliseconds.
  void restart() { start_ = Clock::now(); }
  Clock::time_point start() const { return start_; }
  long elapsedMs() const;

  /// One line of the timeline, the live line cleared first.
  void say(const std::string& line);
  /// Shows `line` as the live line, in place of the one before.
  void live(const std::string& line);
  void clearLive();

 private:
  Clock::time_point start_ = Clock::now();
  bool liveLine_;
  bool liveShown_ = false;
};

/// `text` cut to at most `most` bytes at a whole UTF-8 character, with "…" when it was cut.
std::string shorten(const std::string& text, std::size_t most = 72);

/// The timeline line for a new ready.json: its pid and windowId, or its bytes when they are not
/// a ready.json (`ready` is nothing).
std::string readyLine(const std::optional<exchange::Ready>& ready, const std::string& bytes);

/// The timeline line for a new display.json: phase · heading · detail · canClose, or its
/// bytes when they are not a display.json (`display` is nothing).
std::string displayLine(const std::optional<exchange::Display>& display, const std::string& bytes);

/// The timeline line for a snapshot file of `bytes` bytes.
std::string snapshotLine(const std::string& name, std::uintmax_t bytes);

/// `n` and `what`, with an "s" unless `n` is 1, for a summary: "1 publication", "2 snapshot files".
std::string countOf(std::size_t n, const char* what);

/// Prints `notes`, then every breach, or `keptText` when there is none, after the summary.
/// Returns the exit status: 0 without breaches, 1 with.
int printVerdict(const std::vector<std::string>& notes, const std::vector<std::string>& breaches, const char* keptText);

}  // namespace orvandale::simulate

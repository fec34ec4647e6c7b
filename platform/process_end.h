#pragma once

#include <variant>

namespace orvandale::platform {

/// The program's exit statuses: what its parent, the updater, reads of how it ended.
enum class ExitStatus : int {
  /// The update completed, or the user closed the status window.
  completeOrClosed = 0,
  /// The command line or session.json is unusable, another status program holds the
  /// directory, or there is no display to show the window on.
  cannotStart = 1,
  /// The display went away once the window was shown.
  displayGone = 2,
};

/// A termination signal the process ends by, as that signal ends a process by default, so that
/// its parent sees it ended by the signal (WIFSIGNALED, WTERMSIG).
struct EndingSignal {
  int number;
};

/// Every write of the program into the exchange directory runs inside one of these, so that a
/// process ended from another thread (the display gone, the update complete while the main
/// thread is held up) never leaves a temporary or half-written file: `endProcess` waits for the
/// write in progress and lets no other begin.
class WriteSection {
 public:
  WriteSection();
  WriteSection(const WriteSection&) = delete;
  WriteSection& operator=(const WriteSection&) = delete;
  ~WriteSection();
};

/// The one way the process ends: at once with an exit status or by a signal (no exit handler,
/// no destructor), once the write in progress on another thread, if any, is done. Safe on any
/// thread. A write that stays stuck for seconds (a hung disk) is not waited for any longer.
[[noreturn]] void endProcess(std::variant<ExitStatus, EndingSignal> end);

}  // namespace orvandale::platform

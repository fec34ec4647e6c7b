#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/nested_desktop.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace orvandale::test_support {

/// The program installed from this build tree (ORVANDALE_BUILD_DIR, with ORVANDALE_CMAKE)
/// under a temporary prefix of its own that is not on PATH, as a vendor installs it. The
/// target that compiles it defines both.
class Installed {
 public:
  Installed();

  /// Whether cmake --install laid the program out.
  bool ok() const { return ok_; }
  /// What cmake --install printed, for the report of a failure.
  const std::string& log() const { return log_; }
  std::string program() const;
  std::string share() const;

 private:
  TempDir prefix_;
  bool ok_ = false;
  std::string log_;
};

/// One run of the installed program on a desktop, driven through its exchange directory as the
/// updater drives it, from its first window to its end. Ends with the object if it still runs.
class ProgramRun {
 public:
  /// Starts the program as a client of `desktop` at `phase`, with PATH the system's alone;
  /// `capture` asks it for a snapshot of each phase.
  ProgramRun(const Installed& installed, const NestedDesktop& desktop, const std::string& phase, bool capture = false);
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  const TempDir& dir() const { return dir_; }
  ChildProcess& program() { return *program_; }
  /// The phase display.json says the window shows; empty while there is no such file.
  std::string shownPhase() const;
  /// Writes status.json anew with `phase`, and `message` when there is one.
  void setPhase(const std::string& phase, const std::string& message = {});
  /// Tells the program the update completed and waits for its end, for at most `timeout`; its
  /// exit status, or nothing when it still runs.
  std::optional<int> finish(std::chrono::milliseconds timeout);

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> program_;
};

}  // namespace orvandale::test_support

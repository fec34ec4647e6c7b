/*
 * Installs the program from the build tree with cmake --install under a temporary prefix, then
 * drives one run of it through an exchange directory. Installed records whether the install
 * succeeded and what it printed. ProgramRun writes session.json and status.json before it starts
 * the program, so both exist when the program first looks. It then changes the phase by replacing
 * status.json, and finish writes complete and waits for the program's end.
 */
#include "tests/support/installed_program.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "tests/support/updater.h"

namespace orvandale::test_support {

using namespace std::chrono_literals;

Installed::Installed() {
  ChildProcess install({ORVANDALE_CMAKE, "--install", ORVANDALE_BUILD_DIR, "--prefix", prefix_.path().string()}, {});
  // A timeout gives nullopt, which never equals 0, so an install that hangs past 120 s also counts
  // as failed.
  ok_ = install.wait(120s) == 0;
  // Both streams go into one text, so a failure report shows everything the install said.
  log_ = install.standardOutput() + install.standardError();
}

std::string Installed::program() const { return (prefix_ / "bin/OrvandaleUpdateProgress").string(); }

std::string Installed::share() const { return (prefix_ / "share").string(); }

ProgramRun::ProgramRun(const Installed& installed, const NestedDesktop& desktop, const std::string& phase,
                       bool capture) {
  // The session and status files are written before the program starts, so its first read finds
  // them.
  writeFile(dir_ / "session.json", sessionStartedAgo(0s, capture));
  writeFile(dir_ / "status.json", nlohmann::json{{"phase", phase}}.dump());
  auto environment = desktop.clientEnvironment();
  // PATH holds only the system directories, so the program cannot find tools through the test's
  // own PATH.
  environment["PATH"] = "/usr/bin:/bin";
  program_ = std::make_unique<ChildProcess>(std::vector<std::string>{installed.program(), dir_.path().string()},
                                            ChildProcess::Options{.environment = environment});
}

std::string ProgramRun::shownPhase() const {
  // Parsed without exceptions: a missing or partly written file gives the empty phase instead of
  // throwing.
  const auto display = nlohmann::json::parse(readFile(dir_ / "display.json"), nullptr, false);
  return display.is_object() ? display.value("phase", "") : "";
}

void ProgramRun::setPhase(const std::string& phase, const std::string& message) {
  nlohmann::json status{{"phase", phase}};
  if (!message.empty()) status["message"] = message;
  // This uses replaceFile where the constructor used writeFile, because by now the program runs
  // and may read status.json at any moment.
  replaceFile(dir_ / "status.json", status.dump());
}

std::optional<int> ProgramRun::finish(std::chrono::milliseconds timeout) {
  setPhase("complete");
  return program_->wait(timeout);
}

}  // namespace orvandale::test_support

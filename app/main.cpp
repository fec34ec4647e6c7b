// The status program's entry point: OrvandaleUpdateProgress <exchange directory>.
// It prints nothing; it ends only through platform::endProcess, with one of the statuses of
// platform::ExitStatus. SIGTERM, SIGINT and SIGHUP end it as they end any process
// (WIFSIGNALED), but only between two of its callbacks, so that no file it is writing is left
// half done.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define ORVANDALE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANDALE_SANITIZED 1
#endif
#endif
#ifndef ORVANDALE_SANITIZED
#define ORVANDALE_SANITIZED 0
#endif
#if ORVANDALE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include <filesystem>
#include <memory>
#include <system_error>
#include <variant>

#include <QObject>
#include <QSocketNotifier>

#include "app/update_progress.h"
#include "exchange/directory_lock.h"
#include "platform/catalogue.h"
#include "platform/posix_platform.h"
#include "platform/process_end.h"
#include "platform/termination_signals.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/workarounds/accessibility_bus.h"
#include "ui/qt/workarounds/qt_messages.h"

namespace {

// The argument names a directory whatever it is; a relative one is taken from the working
// directory at start, and an empty one is the working directory itself.
std::filesystem::path exchangeDirectory(const char* argument) {
  const std::filesystem::path given = *argument == '\0' ? std::filesystem::path(".") : std::filesystem::path(argument);
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(given, error);
  return error ? given : absolute;
}

// Silence for every library in the process, not only Qt's messages: from here on what anything
// writes to standard output or error goes nowhere. A sanitizer build keeps its reports on the
// error output it was started with: they are the point of such a build.
void silenceStandardOutputs() {
#if ORVANDALE_SANITIZED
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(::dup(STDERR_FILENO))));
#endif
  const int nowhere = ::open("/dev/null", O_WRONLY);
  ::dup2(nowhere, STDOUT_FILENO);
  ::dup2(nowhere, STDERR_FILENO);
  if (nowhere > STDERR_FILENO) ::close(nowhere);
}

// Ends the process with `status`, or by a termination signal that came meanwhile. A sanitizer
// build returns the status from main instead, so that its leak check sees what the program
// still holds.
int end(orvandale::platform::TerminationSignals& terminationSignals, orvandale::platform::ExitStatus status) {
  terminationSignals.endIfReceived();
#if ORVANDALE_SANITIZED
  return static_cast<int>(status);
#else
  orvandale::platform::endProcess(status);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  silenceStandardOutputs();

  using orvandale::UpdateProgress;
  namespace ui = orvandale::ui;

  // Termination signals: from here on one only queues an event. Its notifier runs on the main
  // thread between two callbacks, when no write is in progress, and ends the process there:
  // nothing more is written. An exit of main's own first checks for one that came meanwhile.
  orvandale::platform::TerminationSignals terminationSignals;
  using orvandale::platform::ExitStatus;

  // The user's language, for every text the window shows, before the window is made.
  orvandale::platform::openCatalogue(orvandale::platform::catalogueDirectory("/proc/self/exe"));

  // Qt that cannot go on: before the window is shown the program could not start; after, its
  // display went away, which is no bad input. Either way it ends after the write in progress
  // on any thread, so that no temporary file is left.
  orvandale::ui::qt::silenceQtMessages([](bool windowWasShown) {
    orvandale::platform::endProcess(windowWasShown ? ExitStatus::displayGone : ExitStatus::cannotStart);
  });
  orvandale::ui::qt::guardAccessibilityBusAtStart();
  ui::qt::QtApplication application(argc > 0 ? argv[0] : nullptr);
  application.setActivationPolicy(ui::ActivationPolicy::accessory);
  if (argc != 2) return end(terminationSignals, ExitStatus::cannotStart);

  QSocketNotifier signalNotifier(terminationSignals.readableDescriptor(), QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated,
                   [&terminationSignals] { terminationSignals.endIfReceived(); });

  // One status program per exchange directory: a second one on the same update would answer in
  // the first one's files. It leaves before it reads, shows or writes anything.
  const std::filesystem::path directory = exchangeDirectory(argv[1]);
  const orvandale::exchange::DirectoryLock lock(directory);
  if (lock.outcome() == orvandale::exchange::DirectoryLock::Outcome::heldByAnother)
    return end(terminationSignals, ExitStatus::cannotStart);

  // "complete" ends the program even while its main thread is held up by a desktop service.
  // A hung accessibility bus that holds it up loses the program's connection to it.
  orvandale::PollWatchdog watchdog(directory, UpdateProgress::pollInterval,
                                   orvandale::ui::qt::cutAccessibilityBusIfHung);
  orvandale::platform::PosixPlatform platform;
  auto created = UpdateProgress::create(application, platform, directory, &watchdog);
  auto* controller = std::get_if<std::shared_ptr<UpdateProgress>>(&created);
  if (controller == nullptr) return end(terminationSignals, ExitStatus::cannotStart);

  application.setDelegate(*controller);
  application.run();
  // The update is complete, or the user closed the window: every file is written. What is left,
  // freeing memory and closing the connections to the display and the buses, the system does
  // as the process ends; tearing Qt down first took longer than the whole way from reading
  // "complete" to writing finished.json. A sanitizer build tears everything down, so that its
  // leak check sees what the program holds.
#if ORVANDALE_SANITIZED
  controller->reset();
#endif
  return end(terminationSignals, ExitStatus::completeOrClosed);
}

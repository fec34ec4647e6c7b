#include "platform/process_end.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace orvandale::platform {

namespace {

std::timed_mutex writing;
std::atomic<std::thread::id> writer{};

[[noreturn]] void endBy(int signalNumber) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signalNumber, &fallback, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
  // Not reached for a signal whose default action ends the process; the status a shell
  // gives such a process is the next best thing.
  ::_exit(128 + signalNumber);
}

}  // namespace

WriteSection::WriteSection() {
  writing.lock();
  writer.store(std::this_thread::get_id());
}

WriteSection::~WriteSection() {
  writer.store(std::thread::id{});
  writing.unlock();
}

void endProcess(std::variant<ExitStatus, EndingSignal> end) {
  // On the writing thread itself nothing is in progress between two of its calls; elsewhere
  // the lock is never given back, so no write begins after this one.
  if (writer.load() != std::this_thread::get_id()) {
    [[maybe_unused]] const bool taken = writing.try_lock_for(std::chrono::seconds(2));
  }
  if (const auto* signal = std::get_if<EndingSignal>(&end)) endBy(signal->number);
  ::_exit(static_cast<int>(std::get<ExitStatus>(end)));
}

}  // namespace orvandale::platform

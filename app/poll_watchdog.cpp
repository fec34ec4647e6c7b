/*
 * Runs the watchdog's own thread against a monotonic timerfd. Each pollStarted on the main thread
 * moves the timer's deadline to interval_ plus grace ahead, so the thread blocked in read wakes
 * only when a poll is late, or when standDown sets the timer to fire at once. On a late wake it
 * calls overdue_, reads status.json, and on "complete" writes finished.json and ends the process.
 * The two threads share only the atomics lastPoll_ and stopping_.
 */
#include "app/poll_watchdog.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "exchange/file_names.h"
#include "exchange/finished.h"
#include "exchange/json_record.h"
#include "exchange/status.h"
#include "platform/process_end.h"

namespace orvandale {

PollWatchdog::PollWatchdog(std::filesystem::path directory, std::chrono::milliseconds interval,
                           std::function<void()> overdue)
    : directory_(std::move(directory)),
      interval_(interval),
      overdue_(std::move(overdue)),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {
  // Without a timer no thread is started, so nothing is watched and the destructor has nothing to
  // join.
  if (timer_ >= 0) thread_ = std::thread([this] { watch(); });
}

// standDown comes first: it wakes the blocked read and sets stopping_, so the thread returns and
// join can finish.
PollWatchdog::~PollWatchdog() {
  standDown();
  if (thread_.joinable()) thread_.join();
  if (timer_ >= 0) ::close(timer_);
}

void PollWatchdog::arm(std::chrono::nanoseconds after) {
  if (timer_ < 0) return;
  itimerspec when{};
  // The nanoseconds split into the timerspec's two fields: 750 ms gives 0 s and 750'000'000 ns.
  when.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(after.count() % 1'000'000'000);
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;  // zero would disarm it
  ::timerfd_settime(timer_, 0, &when, nullptr);
}

void PollWatchdog::pollStarted() {
  lastPoll_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  if (!stopping_.load()) arm(interval_ + grace);
}

void PollWatchdog::standDown() {
  stopping_.store(true);
  arm(std::chrono::nanoseconds(0));
}

void PollWatchdog::watch() {
  for (;;) {
    // Blocks until the timer expires: a poll overdue, or the program ending.
    std::uint64_t expirations = 0;
    // A read cut short by a signal is tried again; any other failure ends the thread for good.
    if (::read(timer_, &expirations, sizeof expirations) < 0 && errno != EINTR) return;
    if (stopping_.load()) return;
    if (expirations == 0) continue;
    // A poll that came as the timer expired has moved the deadline already.
    const auto sincePoll = std::chrono::steady_clock::now() -
                           std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastPoll_.load()));
    // With a 500 ms interval and 250 ms grace, a wake found 600 ms after the last poll sets the
    // timer for the remaining 150 ms and counts nothing as overdue.
    if (sincePoll < interval_ + grace) {
      arm(interval_ + grace - sincePoll);
      continue;
    }

    // The main thread is held up. Look again one interval from now, whatever happens here.
    arm(interval_);
    if (overdue_) overdue_();
    const std::optional<exchange::StatusReport> report = exchange::readStatus(directory_);
    // A standDown that came during the overdue call or the read wins: nothing is written.
    if (stopping_.load() || !report || report->phase != exchange::completePhase) continue;
    exchange::writeJsonFile(directory_, exchange::finishedFileName, exchange::finishedRecord());
    platform::endProcess(platform::ExitStatus::completeOrClosed);
  }
}

}  // namespace orvandale

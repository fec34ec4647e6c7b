#include "app/poll_watchdog.h"

#include "exchange/file_names.h"
#include "exchange/receipt.h"
#include "exchange/status.h"
#include "exchange/write_section.h"
#include "progress/phase_rules.h"
#include "progress/publication.h"

namespace orvandale {

PollWatchdog::PollWatchdog(std::filesystem::path directory, std::chrono::milliseconds interval,
                           std::function<void()> overdue)
    : directory_(std::move(directory)),
      interval_(interval),
      overdue_(std::move(overdue)),
      lastPoll_(std::chrono::steady_clock::now()),
      thread_([this] { watch(); }) {}

PollWatchdog::~PollWatchdog() {
  standDown();
  thread_.join();
}

void PollWatchdog::pollStarted() {
  const std::lock_guard lock(mutex_);
  lastPoll_ = std::chrono::steady_clock::now();
  // Only the first poll wakes the watchdog; after it, the watchdog wakes at each poll's due
  // time alone and looks whether it came, so that a waiting window does not wake twice a poll.
  if (!polled_) changed_.notify_one();
  polled_ = true;
}

void PollWatchdog::standDown() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_one();
}

void PollWatchdog::watch() {
  std::unique_lock lock(mutex_);
  // Nothing is overdue before the first poll: the launch (the window shown, ready.json) may
  // take its time.
  changed_.wait(lock, [this] { return stopping_ || polled_; });
  while (!stopping_) {
    const auto due = lastPoll_ + interval_ + grace;
    if (changed_.wait_until(lock, due, [this] { return stopping_; })) continue;
    if (lastPoll_ + interval_ + grace > std::chrono::steady_clock::now()) continue;  // it came

    // The main thread is held up. Look again one interval from now, whatever happens here.
    lastPoll_ = std::chrono::steady_clock::now() - grace;
    lock.unlock();
    if (overdue_) overdue_();
    const std::optional<exchange::StatusReport> report = exchange::readStatus(directory_);
    lock.lock();
    if (stopping_ || !report || report->phase != progress::phases::complete) continue;
    exchange::writeReceiptFile(directory_, exchange::finishedFileName, progress::finishedRecord());
    exchange::endBetweenWrites(0);
  }
}

}  // namespace orvandale

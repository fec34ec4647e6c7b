#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace orvandale {

/// Keeps the end of the update from waiting on the main thread. The polls run on the main
/// thread, which a desktop service can hold up (a hung display server it writes to, a hung
/// accessibility bus it waits for). While a poll is overdue, this thread reads status.json
/// itself, once per poll interval: on "complete" it writes finished.json and ends the process
/// with status 0, as the poll would have. What the window shows and display.json are left to
/// the main thread, so the two always agree. While the polls come in time, its thread never
/// wakes: each poll moves a kernel timer's deadline, which only a late poll lets expire.
class PollWatchdog {
 public:
  /// Watches the polls of the program on `directory`, due every `interval`. `overdue` runs on
  /// the watchdog's thread each time a poll is found overdue, before status.json is read.
  PollWatchdog(std::filesystem::path directory, std::chrono::milliseconds interval, std::function<void()> overdue);
  PollWatchdog(const PollWatchdog&) = delete;
  PollWatchdog& operator=(const PollWatchdog&) = delete;
  ~PollWatchdog();

  /// A poll begins now (main thread). Nothing is overdue before the first one: the launch (the
  /// window shown, ready.json) may take its time.
  void pollStarted();
  /// The program has asked to end: nothing more is done (main thread).
  void standDown();

  /// How long past its time a poll counts as overdue.
  static constexpr std::chrono::milliseconds grace{250};

 private:
  void watch();
  /// Lets the timer expire `after` from now.
  void arm(std::chrono::nanoseconds after);

  const std::filesystem::path directory_;
  const std::chrono::milliseconds interval_;
  const std::function<void()> overdue_;
  const int timer_;  // a timerfd; -1 when none could be made, and then nothing is watched
  std::atomic<bool> stopping_{false};
  std::atomic<std::chrono::steady_clock::rep> lastPoll_{0};  // the latest poll's start, steady clock ticks
  std::thread thread_;
};

}  // namespace orvandale

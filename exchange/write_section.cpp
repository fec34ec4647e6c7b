#include "exchange/write_section.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace orvandale::exchange {

namespace {

std::timed_mutex writing;
std::atomic<std::thread::id> writer{};

}  // namespace

WriteSection::WriteSection() {
  writing.lock();
  writer.store(std::this_thread::get_id());
}

WriteSection::~WriteSection() {
  writer.store(std::thread::id{});
  writing.unlock();
}

void endBetweenWrites(int status) {
  // On the writing thread itself nothing is in progress between two of its calls; elsewhere
  // the lock is never given back, so no write begins after this one.
  if (writer.load() != std::this_thread::get_id()) {
    [[maybe_unused]] const bool taken = writing.try_lock_for(std::chrono::seconds(2));
  }
  ::_exit(status);
}

}  // namespace orvandale::exchange

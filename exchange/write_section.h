#pragma once

namespace orvandale::exchange {

/// Every write of the program into the exchange directory runs inside one of these, so that a
/// process ended from another thread (the display gone, the update complete while the main
/// thread is held up) never leaves a temporary or half-written file: `endBetweenWrites` waits
/// for the write in progress and lets no other begin.
class WriteSection {
 public:
  WriteSection();
  WriteSection(const WriteSection&) = delete;
  WriteSection& operator=(const WriteSection&) = delete;
  ~WriteSection();
};

/// Ends the process at once with `status` (no exit handler, no destructor), once the write in
/// progress on another thread, if any, is done. Safe on any thread. A write that stays stuck
/// for seconds (a hung disk) is not waited for any longer.
[[noreturn]] void endBetweenWrites(int status);

}  // namespace orvandale::exchange

/*
 * Builds session.json text naming this process as parent, and reads a PNG's size straight from its
 * IHDR header bytes.
 */
#include "tests/support/updater.h"

#include <unistd.h>

namespace orvandale::test_support {

std::string sessionStartedAgo(std::chrono::seconds ago, bool capture) {
  // Milliseconds since the epoch: with now at 1000000 ms and ago at 5 s, startedAt is 995000.
  const auto startedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
      (std::chrono::system_clock::now() - ago).time_since_epoch());
  return R"({"version":"4.1.0","parentPid":)" + std::to_string(::getpid()) + R"(,"startedAt":)" +
         std::to_string(startedAt.count()) + (capture ? R"(,"capture":true)" : "") + "}";
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const std::string& png) {
  // The 8-byte signature, the first chunk's 4-byte length, its type at 12, then width and height
  // at 16 and 20, so a PNG needs at least 24 bytes.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) {
    return std::nullopt;
  }
  auto word = [&png](std::size_t at) {
    std::uint32_t value = 0;
    // Big-endian: the bytes 00 00 01 E0 give 480.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return std::make_pair(word(16), word(20));
}

}  // namespace orvandale::test_support

/*
 * Formats the tool's output: timeline lines on stdout stamped with milliseconds since the run's
 * start, a live line on stderr rewritten in place, one-line renderings of ready.json, display.json
 * and snapshot files, and the final verdict. say clears any live line before printing, so a
 * timeline line never lands in the middle of a live line on the terminal. live and clearLive use
 * liveShown_ to know whether a live line is on screen and needs erasing.
 */
#include "tools/report.h"

#include <cstdio>

#include "tools/timeline.h"

namespace orvandale::simulate {

Clock::time_point after(Clock::time_point from, double seconds) {
  // The clock counts nanoseconds since boot in 64 bits, about 292 years: a century past any
  // time it tells still fits, and no run waits longer.
  constexpr double century = 100.0 * 365 * 24 * 3600;
  // Written as a negation so NaN is caught too: NaN < century is false, so NaN, inf and 1e300 all
  // become one century.
  if (!(seconds < century)) seconds = century;
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string secondsText(double seconds) {
  char text[48];
  // %g drops trailing zeros: 0.5 gives "0.5 s" and 600 gives "600 s".
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

long TimelinePrinter::elapsedMs() const {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
}

void TimelinePrinter::say(const std::string& line) {
  clearLive();
  std::printf("%6ld ms  %s\n", elapsedMs(), line.c_str());
  std::fflush(stdout);
}

void TimelinePrinter::live(const std::string& line) {
  if (!liveLine_) return;
  // \r returns to the start of the line and \033[K erases to its end, so this line replaces the
  // last one; with no newline, clearLive can erase it later.
  std::fprintf(stderr, "\r\033[K  %s", line.c_str());
  std::fflush(stderr);
  liveShown_ = true;
}

void TimelinePrinter::clearLive() {
  if (!liveShown_) return;
  std::fprintf(stderr, "\r\033[K");
  liveShown_ = false;
}

std::string shorten(const std::string& text, std::size_t most) {
  if (text.size() <= most) return text;
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
  return text.substr(0, cut) + "…";
}

std::string readyLine(const std::optional<exchange::Ready>& ready, const std::string& bytes) {
  if (!ready) return "ready.json: " + bytes;
  return "ready.json: pid " + std::to_string(ready->pid) + ", windowId " + std::to_string(ready->windowId);
}

std::string displayLine(const std::optional<exchange::Display>& display, const std::string& bytes) {
  if (!display) return "display.json: " + bytes;
  return "display.json: " + jsonString(display->phase) + " · " + jsonString(display->heading) + " · " +
         jsonString(shorten(display->detail)) + " · canClose " + (display->canClose ? "true" : "false");
}

std::string snapshotLine(const std::string& name, std::uintmax_t bytes) {
  // Rounded up: 1 byte gives 1 KiB, 1024 gives 1 and 1025 gives 2.
  return "snapshot " + name + " (" + std::to_string((bytes + 1023) / 1024) + " KiB)";
}

// 0 and 2 take the plural: "0 snapshot files".
std::string countOf(std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

int printVerdict(const std::vector<std::string>& notes, const std::vector<std::string>& breaches,
                 const char* keptText) {
  for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
  if (breaches.empty()) {
    std::printf("result: %s\n", keptText);
    return 0;
  }
  for (const std::string& breach : breaches) std::printf("BREACH: %s\n", breach.c_str());
  return 1;
}

}  // namespace orvandale::simulate

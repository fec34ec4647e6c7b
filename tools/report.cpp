#include "tools/report.h"

#include <cstdio>

#include "tools/timeline.h"

namespace orvandale::simulate {

void printTimelineLine(long ms, const std::string& line) {
  std::printf("%6ld ms  %s\n", ms, line.c_str());
  std::fflush(stdout);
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
  return "snapshot " + name + " (" + std::to_string((bytes + 1023) / 1024) + " KiB)";
}

std::string countOf(std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

int printVerdict(const std::vector<std::string>& notes, const std::vector<std::string>& breaches, const char* keptText) {
  for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
  if (breaches.empty()) {
    std::printf("result: %s\n", keptText);
    return 0;
  }
  for (const std::string& breach : breaches) std::printf("BREACH: %s\n", breach.c_str());
  return 1;
}

}  // namespace orvandale::simulate

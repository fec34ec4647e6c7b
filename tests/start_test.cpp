// What the real program does before its window is on screen and ready.json is written, beyond
// what any Qt window does: it must stay light. Nothing here is timed; each check names a step
// that once made the start slower (the profile in docs/performance.md).

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/updater.h"

namespace orvandale {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::TempDir;
using test_support::writeFile;

const std::string program = ORVANDALE_PROGRAM;
const bool offscreenByDefault = ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0) == 0;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The window's icon comes in the sizes a title bar and a task switcher draw, read as PNG by Qt
// itself: guessing the format loads every image-format plugin (and libjpeg with one of them),
// and the larger sizes reach the shell through the icon theme.
TEST(StartTest, BeforeReadyNoImagePluginIsLoadedAndNoIconAbove48IsDecoded) {
  TempDir dir;
  writeFile(dir / "session.json", test_support::sessionStartedAgo());
  writeFile(dir / "status.json", R"({"phase":"installing"})");
  const std::filesystem::path probe = dir.path().parent_path() / (dir.path().filename().string() + ".probe");
  std::string asanOptions = ::getenv("ASAN_OPTIONS") != nullptr ? ::getenv("ASAN_OPTIONS") : "";
  // A sanitizer build wants its runtime first among the libraries; the probe comes before it.
  asanOptions += (asanOptions.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  ChildProcess child({program, dir.path().string()}, {.environment = {{"LD_PRELOAD", ORVANDALE_START_PROBE},
                                                                      {"ORVANDALE_START_PROBE", probe.string()},
                                                                      {"ASAN_OPTIONS", asanOptions}}});
  ASSERT_TRUE(test_support::waitForFile(dir / "ready.json", 20s));
  // Read at once: what the program had mapped and decoded when it wrote ready.json.
  const std::string maps = test_support::readFile("/proc/" + std::to_string(child.pid()) + "/maps");
  const std::string decoded = std::filesystem::exists(probe) ? test_support::readFile(probe) : "";
  child.kill();
  std::filesystem::remove(probe);

  ASSERT_FALSE(maps.empty());
  std::set<std::string> loaded;
  for (const std::string& mapping : linesOf(maps)) {
    const std::size_t path = mapping.find('/');
    if (path == std::string::npos) continue;
    if (mapping.find("/imageformats/", path) != std::string::npos ||
        mapping.find("libjpeg", path) != std::string::npos) {
      loaded.insert(mapping.substr(path));
    }
  }
  std::string named;
  for (const std::string& path : loaded) named += "\n  " + path;
  EXPECT_TRUE(loaded.empty()) << "loaded before ready.json:" << named;

  std::set<std::pair<unsigned, unsigned>> sizes;
  for (const std::string& line : linesOf(decoded)) {
    unsigned width = 0;
    unsigned height = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "png %u %u", &width, &height), 2) << line;
    sizes.emplace(width, height);
  }
  // The probe sees the icon's own sizes, so it is known to see every PNG the program reads.
  for (unsigned size : {16u, 32u, 48u}) {
    EXPECT_TRUE(sizes.contains({size, size})) << size << " x " << size << " not read: the probe missed it";
  }
  for (const auto& [width, height] : sizes) {
    EXPECT_TRUE(width <= 48 && height <= 48) << width << " x " << height << " decoded before ready.json";
  }
}

}  // namespace
}  // namespace orvandale

#include "tools/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tools/whole_file.h"

namespace orvandale::process {
namespace {

using namespace std::chrono_literals;

// The process id a shell wrote into `path`, once it has.
pid_t writtenPid(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    const std::string text = readWholeFile(path).value_or("");
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

// Ended: no longer in the process table, or only as a zombie its new parent has not reaped yet.
bool ended(pid_t pid) {
  const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t name = stat.rfind(')');
  return name == std::string::npos || stat.compare(name, 3, ") Z") == 0;
}

bool gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A helper the child forked, and one left behind once the child has ended by itself, both end
// with a child that leads its own group; the group is what a desktop's shell leaves behind.
TEST(ChildProcessTest, AChildWithItsOwnGroupTakesWhatItForkedAlongWhenItEnds) {
  for (const bool childEndsFirst : {false, true}) {
    test_support::TempDir root;
    const std::string helper = (root / "helper").string();
    const std::string script = "sleep 300 & echo $! > '" + helper + "'; " + (childEndsFirst ? "exit 0" : "wait");
    pid_t helperPid = -1;
    {
      ChildProcess child({"sh", "-c", script}, {.ownProcessGroup = true});
      helperPid = writtenPid(helper);
      ASSERT_GT(helperPid, 0) << childEndsFirst;
      if (childEndsFirst) {
        EXPECT_EQ(child.wait(30s), std::optional<int>(0));
        EXPECT_FALSE(ended(helperPid)) << "the helper outlives the child until the group is ended";
      }
    }
    EXPECT_TRUE(gone(helperPid)) << childEndsFirst;
  }
}

}  // namespace
}  // namespace orvandale::process

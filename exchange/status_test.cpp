/*
 * Tests reading and writing status.json: each case writes the file into a fresh temporary
 * directory and compares what `readStatus` gives against an expected `StatusReport`, or against
 * nothing. The cases cover members that are or are not JSON strings, the writer's bytes read back
 * through `statusFromObject`, files that cannot be read whole or parsed, a missing file set
 * against a missing directory, and a file of several megabytes.
 */
#include "exchange/status.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "tests/support/temp_dir.h"

namespace orvandale::exchange {

void PrintTo(const StatusReport& status, std::ostream* out) {
  *out << "{phase=" << status.phase.value_or("<none>") << ", message=" << status.message.value_or("<none>") << "}";
}

namespace {

using test_support::TempDir;
using test_support::writeFile;

// The message defaults to empty, so report("installing") is a report with a phase only.
StatusReport report(std::optional<std::string> phase, std::optional<std::string> message = std::nullopt) {
  return StatusReport{std::move(phase), std::move(message)};
}

// The escapes case builds its expected string with an explicit length of 9, the bytes a, newline,
// b, space, NUL, space, quote, c, quote, because the NUL would otherwise end the literal after
// "a\nb ". A top-level array gives an empty report, not nothing.
TEST(StatusTest, TakesPhaseAndMessageOnlyWhenTheyAreStrings) {
  const struct {
    const char* name;
    const char* content;
    StatusReport expected;
  } cases[] = {
      {"phase", R"({"phase":"installing"})", report("installing")},
      {"phase kept verbatim", R"({"phase":"Installing "})", report("Installing ")},
      {"empty phase", R"({"phase":""})", report("")},
      {"phase a number", R"({"phase":3})", report(std::nullopt)},
      {"phase null", R"({"phase":null})", report(std::nullopt)},
      {"phase an object", R"({"phase":{"name":"error"}})", report(std::nullopt)},
      {"message", R"({"phase":"error","message":"Disk full"})", report("error", "Disk full")},
      {"empty message", R"({"phase":"error","message":""})", report("error", "")},
      {"message a number", R"({"phase":"error","message":5})", report("error")},
      {"message with escapes", R"({"message":"a\nb \u0000 \"c\""})",
       report(std::nullopt, std::string("a\nb \0 \"c\"", 9))},
      {"extra keys", R"({"phase":"restarting","progress":0.5,"Phase":"error"})", report("restarting")},
      {"empty object", "{}", report(std::nullopt)},
      {"top-level array", R"([{"phase":"installing"}])", report(std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh directory, so no file from an earlier case is read.
    TempDir dir;
    writeFile(dir / "status.json", c.content);
    EXPECT_EQ(readStatus(dir.path()), c.expected);
  }
}

// What an updater writes through the same names is what a poll takes.
TEST(StatusTest, TheWritersBytesReadBack) {
  const struct {
    const char* name;
    StatusReport report;
    const char* bytes;
  } cases[] = {
      {"a phase", report("installing"), R"({"phase":"installing"})"},
      {"a phase and a message", report("error", "Disk full"), R"({"message":"Disk full","phase":"error"})"},
      {"nothing", report(std::nullopt), "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As the expected bytes show, "message" comes before "phase" in what the writer produces, and
    // an empty report serialises as "{}".
    EXPECT_EQ(serialiseJsonRecord(statusRecord(c.report)), c.bytes);
    // The same bytes parsed back must give the report that produced them.
    EXPECT_EQ(statusFromObject(nlohmann::json::parse(c.bytes)), c.report);
  }
}

// Every case here has to give nothing rather than an empty report. The FIFO and /dev/zero cases
// let the test finish only if reading neither waits for a writer nor runs on without end.
TEST(StatusTest, AFileThatCannotBeReadWholeOrParsedTellsNothing) {
  // What a reader meets while an updater rewrites the file in place, and files that never
  // hold a report: none of them is a report, not even an empty one.
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"empty file", [](const std::filesystem::path& at) { writeFile(at, ""); }},
      {"cut off", [](const std::filesystem::path& at) { writeFile(at, R"({"phase":"instal)"); }},
      {"cut off after a whole member", [](const std::filesystem::path& at) { writeFile(at, R"({"phase":"error",)"); }},
      {"not JSON", [](const std::filesystem::path& at) { writeFile(at, "phase=installing"); }},
      {"a bare string, which is no object or array",
       [](const std::filesystem::path& at) { writeFile(at, R"("installing")"); }},
      {"invalid UTF-8", [](const std::filesystem::path& at) { writeFile(at, "{\"phase\":\"\xc3\x28\"}"); }},
      {"a directory", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }},
      {"a FIFO with no writer", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
      {"a symlink to /dev/zero",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
      {"a symlink to /dev/urandom",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/urandom", at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir / "status.json");
    EXPECT_EQ(readStatus(dir.path()), std::nullopt);
  }
}

TEST(StatusTest, AMissingFileIsAnEmptyReportAMissingDirectoryTellsNothing) {
  TempDir dir;
  EXPECT_EQ(readStatus(dir.path()), StatusReport{});
  // A dangling symlink fails to open just as a missing file does, and counts as absent.
  std::filesystem::create_symlink(dir / "nowhere", dir / "status.json");
  EXPECT_EQ(readStatus(dir.path()), StatusReport{}) << "a dangling symlink";
  // With the directory itself gone, the missing file says nothing, because the directory check
  // fails as well.
  EXPECT_EQ(readStatus(dir / "gone"), std::nullopt) << "the directory itself is gone";
  writeFile(dir / "file", "{}");
  EXPECT_EQ(readStatus(dir / "file"), std::nullopt) << "the directory's path names a file";
}

TEST(StatusTest, ALargeFileIsReadWhole) {
  TempDir dir;
  // The message is 8 * 1024 * 1024 = 8,388,608 bytes, so any read that stops at a fixed size loses
  // the closing members and fails to parse.
  const std::string message(8 * 1024 * 1024, 'm');
  writeFile(dir / "status.json", R"({"message":")" + message + R"(","phase":"error"})");
  const std::optional<StatusReport> got = readStatus(dir.path());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->phase, "error");
  EXPECT_EQ(got->message, message);
}

}  // namespace
}  // namespace orvandale::exchange

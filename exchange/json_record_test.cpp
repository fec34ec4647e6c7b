/*
 * Checks writeJsonFile, serialiseJsonRecord and writeSnapshotFile against real files in a fresh
 * TempDir per case. Each test sets up what stands at the target name, calls the writer, then reads
 * the bytes back and lists the directory, so any leftover mkstemp file shows up as an extra entry
 * name. The failure cases compare the directory listing before and after the call. The cut-short
 * write runs in a child process, so its file-size limit and ignored signal never reach the test
 * process. The snapshot tests try names and file kinds that must be refused, and then check that
 * neither the directory nor its parent changed.
 */
#include "exchange/json_record.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace orvandale::exchange {
namespace {

using test_support::entryNames;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

TEST(JsonRecordTest, WritesCompactJsonByteForByte) {
  const struct {
    const char* name;
    JsonRecord values;
    const char* bytes;
  } cases[] = {
      {"completion", {{"phase", "complete"}}, R"({"phase":"complete"})"},
      {"handshake",
       {{"pid", std::int64_t{4242}}, {"windowId", std::int64_t{79691779}}},
       R"({"pid":4242,"windowId":79691779})"},
      {"booleans stay booleans",
       {{"phase", "installing"}, {"canClose", false}},
       R"({"canClose":false,"phase":"installing"})"},
      {"extreme integers",
       {{"a", std::numeric_limits<std::int64_t>::min()}, {"b", std::numeric_limits<std::int64_t>::max()}},
       R"({"a":-9223372036854775808,"b":9223372036854775807})"},
      {"escapes", {{"t", "say \"hi\"\n\\ \x01"}}, R"({"t":"say \"hi\"\n\\ \u0001"})"},
      {"UTF-8 unchanged", {{"heading", "Preparing update…"}}, "{\"heading\":\"Preparing update\xe2\x80\xa6\"}"},
      {"empty string", {{"phase", ""}}, R"({"phase":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The return value is ignored here; the byte comparison and the listing below already show
    // whether the file landed.
    writeJsonFile(dir.path(), "out.json", c.values);
    EXPECT_EQ(readFile(dir / "out.json"), c.bytes);
    // A temporary file from mkstemp that was not renamed or unlinked would appear here beside
    // out.json.
    EXPECT_EQ(entryNames(dir.path()), std::set<std::string>{"out.json"}) << "a temporary file was left behind";
  }
}

TEST(JsonRecordTest, ReplacesAnExistingFileAndGivesOrdinaryPermissions) {
  TempDir dir;
  // The old content is longer than the new, so a leftover tail would show. The 0600 mode must not
  // carry over, because rename puts a new inode at the name.
  writeFile(dir / "display.json", std::string(4096, 'x'));
  ASSERT_EQ(::chmod((dir / "display.json").c_str(), 0600), 0);
  writeJsonFile(dir.path(), "display.json", {{"phase", "error"}});
  EXPECT_EQ(readFile(dir / "display.json"), R"({"phase":"error"})");

  // umask can only be read by setting it, so it is set to 0 and then restored at once. This is the
  // same pair the writer uses.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "display.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
}

// rename replaces the link itself, so the file outside is never opened and the name ends up as a
// regular file.
TEST(JsonRecordTest, ReplacesASymlinkRatherThanWritingThroughIt) {
  TempDir outside;
  TempDir dir;
  writeFile(outside / "victim", "untouched");
  std::filesystem::create_symlink(outside / "victim", dir / "ready.json");
  writeJsonFile(dir.path(), "ready.json", {{"pid", std::int64_t{1}}});
  EXPECT_EQ(readFile(outside / "victim"), "untouched");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "ready.json"));
  EXPECT_EQ(readFile(dir / "ready.json"), R"({"pid":1})");
}

// For each case, the set of entries is taken before the call. A failed write must leave exactly
// that set, so the temporary file was removed or never made.
TEST(JsonRecordTest, SaysWhetherTheFileIsInPlaceAndLeavesNothingBehindOnFailure) {
  const JsonRecord record = {{"phase", "error"}, {"detail", std::string(4096, 'd')}};
  const struct {
    const char* name;
    bool ordinaryUserOnly;  // the superuser writes through this refusal
    std::function<void(const std::filesystem::path& dir)> make;
    JsonRecord values;
    bool inPlace;
  } cases[] = {
      {"an ordinary directory", false, [](const std::filesystem::path&) {}, record, true},
      {"a directory at the target's name", false,
       [](const std::filesystem::path& dir) { std::filesystem::create_directory(dir / "display.json"); }, record,
       false},
      {"a string that is not UTF-8", false, [](const std::filesystem::path&) {}, {{"detail", "\xff"}}, false},
      {"a read-only directory", true,
       [](const std::filesystem::path& dir) {
         // Without owner write permission on the directory, mkstemp cannot create the temporary
         // file.
         std::filesystem::permissions(dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
       },
       record, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The superuser ignores directory write permission, so the read-only case would succeed and is
    // skipped.
    if (c.ordinaryUserOnly && ::geteuid() == 0) continue;
    TempDir dir;
    c.make(dir.path());
    const std::set<std::string> before = entryNames(dir.path());
    EXPECT_EQ(writeJsonFile(dir.path(), "display.json", c.values), c.inPlace);
    // Write permission is put back because deleting entries from a directory needs it, whichever
    // case ran.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    if (c.inPlace) {
      // The expected bytes come from serialiseJsonRecord, so the check does not depend on the key
      // order written by hand.
      EXPECT_EQ(readFile(dir / "display.json"), *serialiseJsonRecord(c.values));
      EXPECT_EQ(entryNames(dir.path()), std::set<std::string>{"display.json"});
    } else {
      // With a directory at the target's name, the temporary file is written but renaming it onto
      // the directory fails. The unlink must then leave only the directory.
      EXPECT_EQ(entryNames(dir.path()), before) << "a temporary file was left behind";
    }
  }
  {
    SCOPED_TRACE("missing directory");
    TempDir dir;
    // mkstemp fails in a directory that does not exist, and the call must not create that
    // directory.
    EXPECT_FALSE(writeJsonFile(dir / "gone", "finished.json", {{"phase", "complete"}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
    EXPECT_TRUE(entryNames(dir.path()).empty());
  }
  // The lone byte 0xff is not valid UTF-8, so serialising fails before any file is touched.
  EXPECT_EQ(serialiseJsonRecord({{"detail", "\xff"}}), std::nullopt);
}

TEST(JsonRecordTest, AWriteCutShortLeavesTheOldFileAndNoTemporaryFile) {
  // A file size limit makes the write fail part way, as a full disk does, for any user.
  TempDir dir;
  writeFile(dir / "display.json", "before");
  // The child's exit status is the verdict: 0 means the writer reported failure, 1 means it
  // claimed success, 2 means the limit could not be set.
  test_support::ChildProcess child([&dir]() -> int {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    // The soft limit is 16 bytes and the hard limit is unlimited. The 4096-byte detail overruns
    // the soft limit part way through the write.
    const rlimit limit{16, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return writeJsonFile(dir.path(), "display.json", {{"detail", std::string(4096, 'd')}}) ? 1 : 0;
  });
  EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0) << "the cut-short write was said to be in place";
  // The rename never happens, so the old bytes remain at the name.
  EXPECT_EQ(readFile(dir / "display.json"), "before");
  EXPECT_EQ(entryNames(dir.path()), std::set<std::string>{"display.json"}) << "a temporary file was left behind";
}

TEST(SnapshotFileTest, CreatesOrTruncatesARegularFile) {
  TempDir dir;
  // The length 6 is given explicitly so the embedded NUL stays part of the bytes.
  writeSnapshotFile(dir.path(), "installing.png", std::string("\x89PNG\0\1", 6));
  EXPECT_EQ(readFile(dir / "installing.png"), std::string("\x89PNG\0\1", 6));
  // Writing 1000 bytes and then "new" shows the file was truncated, because no tail of 'o' may
  // remain.
  writeFile(dir / "error.png", std::string(1000, 'o'));
  writeSnapshotFile(dir.path(), "error.png", "new");
  EXPECT_EQ(readFile(dir / "error.png"), "new");
  // A name that begins with a dot and is followed by more characters is expected to be accepted as
  // a plain name.
  writeSnapshotFile(dir.path(), ".png", "empty phase");
  EXPECT_EQ(readFile(dir / ".png"), "empty phase");
}

TEST(SnapshotFileTest, NeverWritesOutsideTheDirectory) {
  TempDir root;
  const auto dir = root / "exchange";
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory(root / "sub");
  // The names cover a parent step, an absolute path, a slash inside the name, an embedded NUL
  // (length 7 keeps it), the empty name, "." and "..".
  const std::string refused[] = {"../escape.png",
                                 "/tmp/orvandale-escape.png",
                                 "sub/../x.png",
                                 "a/b.png",
                                 std::string("x\0y.png", 7),
                                 "",
                                 ".",
                                 ".."};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    writeSnapshotFile(dir, name, "bytes");
  }
  EXPECT_TRUE(entryNames(dir).empty());
  // The parent directory is also listed, so a write that escaped one level up would show here.
  EXPECT_EQ(entryNames(root.path()), (std::set<std::string>{"exchange", "sub"}));
  EXPECT_FALSE(std::filesystem::exists("/tmp/orvandale-escape.png"));
}

TEST(SnapshotFileTest, LeavesAnythingButAPlainFileAlone) {
  TempDir outside;
  TempDir dir;
  writeFile(outside / "victim", "untouched");
  // O_NOFOLLOW makes the open fail on the symlink, so the file it points to stays as it was.
  std::filesystem::create_symlink(outside / "victim", dir / "linked.png");
  // The hard link is a regular file, but its link count is 2, so the st_nlink check refuses to
  // truncate it.
  std::filesystem::create_hard_link(outside / "victim", dir / "hard.png");
  // With no reader, a non-blocking write-only open of a FIFO fails, so the call returns at once
  // instead of blocking.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0644), 0);
  // Opening a directory for writing fails, so nothing is created inside it.
  std::filesystem::create_directory(dir / "dir.png");

  for (const char* name : {"linked.png", "hard.png", "fifo.png", "dir.png"}) {
    SCOPED_TRACE(name);
    writeSnapshotFile(dir.path(), name, "bytes");
  }
  // The file outside is reachable through both the symlink and the hard link, so this one read
  // covers both.
  EXPECT_EQ(readFile(outside / "victim"), "untouched");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked.png"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.png"));
}

}  // namespace
}  // namespace orvandale::exchange

/*
 * Checks WriteClassifier in two ways. First it feeds hand-written event sequences, in which a zero
 * mask marks the end of one read, and compares the changes that come out. Then it puts a real
 * inotify watch on a temporary directory while a file operation runs, and keeps only the changes
 * for status.json. Both ways replay events into a fresh classifier and call endOfBatch where a
 * read ends, so each expected list depends on where the batch boundaries fall.
 */
#include "tools/write_classifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/support/temp_dir.h"

namespace orvandale::simulate {

// Lets gtest print a FileChange in failure messages as its name followed by the words from
// describe, for example "status.json renamed into place".
void PrintTo(const FileChange& change, std::ostream* out) { *out << change.name << " " << describe(change.change); }

namespace {

using test_support::TempDir;
using test_support::writeFile;

struct Event {
  std::uint32_t mask;  // 0: the end of one read's batch
  const char* name;
};

// No inotify event has a zero mask, so classify can take this value as a marker and call
// endOfBatch in place of event.
constexpr Event endOfBatch{0, ""};

struct ClassifyCase {
  const char* what;
  std::vector<Event> events;
  std::vector<FileChange> changes;
};

// Runs the events through one new classifier and collects, in order, each change that event
// returns and whatever each end-of-batch marker completes. A file still undecided after the last
// event adds nothing.
std::vector<FileChange> classify(const std::vector<Event>& events) {
  WriteClassifier classifier;
  std::vector<FileChange> changes;
  for (const Event& event : events) {
    if (event.mask == 0) {
      for (const FileChange& change : classifier.endOfBatch()) changes.push_back(change);
    } else if (auto change = classifier.event(event.mask, event.name)) {
      changes.push_back(*change);
    }
  }
  return changes;
}

TEST(WriteClassifierTest, TellsARenameFromAWriteInPlace) {
  const char* s = "status.json";
  // In the "hard link that a poll reads" case, the poll's open moves the new name to opened, and
  // IN_CLOSE_NOWRITE moves it back to created, so endOfBatch still reports it as placed.
  const ClassifyCase cases[] = {
      {"a whole file renamed over the name", {{IN_MOVED_TO, s}, endOfBatch}, {{s, Change::renamed}}},
      {"written beside, then renamed",
       {{IN_CREATE, "status.tmp"},
        {IN_OPEN, "status.tmp"},
        {IN_MODIFY, "status.tmp"},
        {IN_CLOSE_WRITE, "status.tmp"},
        {IN_MOVED_FROM, "status.tmp"},
        {IN_MOVED_TO, s},
        endOfBatch},
       {{"status.tmp", Change::inPlace}, {"status.tmp", Change::removed}, {s, Change::renamed}}},
      {"an existing file truncated and rewritten",
       {{IN_OPEN, s}, {IN_MODIFY, s}, {IN_MODIFY, s}, endOfBatch, {IN_CLOSE_WRITE, s}, endOfBatch},
       {{s, Change::inPlace}}},
      {"a new file created at the name and written",
       {{IN_CREATE, s}, {IN_OPEN, s}, endOfBatch, {IN_MODIFY, s}, {IN_CLOSE_WRITE, s}},
       {{s, Change::inPlace}}},
      {"a new file created at the name and closed empty",
       {{IN_CREATE, s}, {IN_OPEN, s}, {IN_CLOSE_WRITE, s}},
       {{s, Change::inPlace}}},
      {"a truncating open of an existing file, nothing written",
       {{IN_OPEN, s}, {IN_MODIFY, s}, {IN_CLOSE_WRITE, s}},
       {{s, Change::inPlace}}},
      {"a hard link to a complete file", {{IN_CREATE, s}, endOfBatch}, {{s, Change::placed}}},
      {"a hard link that a poll reads at once",
       {{IN_CREATE, s}, {IN_OPEN, s}, {IN_CLOSE_NOWRITE, s}, endOfBatch},
       {{s, Change::placed}}},
      {"a reader's open and close", {{IN_OPEN, s}, {IN_CLOSE_NOWRITE, s}, endOfBatch}, {}},
      {"opened for writing and left as it was", {{IN_OPEN, s}, {IN_CLOSE_WRITE, s}, endOfBatch}, {}},
      {"a write in place cut short by a rename over it",
       {{IN_OPEN, s}, {IN_MODIFY, s}, {IN_MOVED_TO, s}, {IN_CLOSE_WRITE, s}, endOfBatch},
       {{s, Change::renamed}}},
      {"removed while written", {{IN_CREATE, s}, {IN_OPEN, s}, {IN_DELETE, s}, endOfBatch}, {{s, Change::removed}}},
      {"renamed away", {{IN_MOVED_FROM, s}}, {{s, Change::removed}}},
      {"two files written in place at once",
       {{IN_MODIFY, s},
        {IN_CREATE, "x.png"},
        {IN_OPEN, "x.png"},
        {IN_MODIFY, "x.png"},
        endOfBatch,
        {IN_CLOSE_WRITE, "x.png"},
        {IN_CLOSE_WRITE, s}},
       {{"x.png", Change::inPlace}, {s, Change::inPlace}}},
  };
  for (const ClassifyCase& c : cases) EXPECT_EQ(classify(c.events), c.changes) << c.what;
}

// The same, with the events the kernel reports for real file operations.
struct KernelCase {
  const char* what;
  bool exists;  // status.json is there before the watch begins
  std::function<void(const TempDir&)> act;
  std::vector<Change> changes;  // of status.json
};

// Adds the watch before act runs, so every event the act causes is queued. It then reads until
// read stops returning bytes; with IN_NONBLOCK an empty queue ends the loop rather than blocking.
std::vector<Change> watchWhile(const TempDir& dir, const std::function<void(const TempDir&)>& act) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(::inotify_add_watch(fd, dir.path().c_str(), WriteClassifier::eventMask), 0);
  act(dir);
  WriteClassifier classifier;
  std::vector<Change> changes;
  auto keep = [&changes](const FileChange& change) {
    if (change.name == "status.json") changes.push_back(change.change);
  };
  // Aligned for inotify_event so the casts below read whole records. endOfBatch runs after each
  // read, which is what the classifier treats as one batch.
  alignas(inotify_event) char buffer[16 * 1024];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is a fixed header followed by len bytes of padded name, so the next record
      // starts after both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Events about the watched directory itself carry no name (len 0) and are not passed to the
      // classifier.
      if (event->len > 0) {
        if (auto change = classifier.event(event->mask, event->name)) keep(*change);
      }
    }
    for (const FileChange& change : classifier.endOfBatch()) keep(change);
  }
  ::close(fd);
  return changes;
}

TEST(WriteClassifierTest, ClassifiesTheKernelsEventsForRealWrites) {
  const KernelCase cases[] = {
      {"rewritten with a truncating stream",
       true,
       [](const TempDir& d) { writeFile(d / "status.json", R"({"phase":"installing"})"); },
       {Change::inPlace}},
      {"created with a stream",
       false,
       [](const TempDir& d) { writeFile(d / "status.json", R"({"phase":"installing"})"); },
       {Change::inPlace}},
      {"written beside and renamed over it",
       true,
       [](const TempDir& d) {
         // The events for the temporary name are classified under status.json.new and filtered out
         // by watchWhile; only the rename reaches status.json.
         writeFile(d / "status.json.new", R"({"phase":"installing"})");
         ASSERT_EQ(std::rename((d / "status.json.new").c_str(), (d / "status.json").c_str()), 0);
       },
       {Change::renamed}},
      {"a complete file hard-linked in, then read",
       false,
       [](const TempDir& d) {
         writeFile(d / "whole", R"({"phase":"installing"})");
         // link gives the complete file a second name and reports IN_CREATE with no write open.
         // The read that follows opens and closes it without writing, and that must not make it a
         // write in place.
         ASSERT_EQ(::link((d / "whole").c_str(), (d / "status.json").c_str()), 0);
         std::ifstream poll(d / "status.json");
         std::string content;
         std::getline(poll, content);
         EXPECT_FALSE(content.empty());
       },
       {Change::placed}},
      {"truncated by an open, nothing written",
       true,
       [](const TempDir& d) { ::close(::open((d / "status.json").c_str(), O_WRONLY | O_TRUNC)); },
       {Change::inPlace}},
      {"opened for writing and closed unchanged",
       true,
       [](const TempDir& d) { ::close(::open((d / "status.json").c_str(), O_WRONLY)); },
       {}},
      {"only read",
       true,
       [](const TempDir& d) {
         std::ifstream poll(d / "status.json");
         std::string content;
         std::getline(poll, content);
         EXPECT_FALSE(content.empty());
       },
       {}},
      {"removed", true, [](const TempDir& d) { std::filesystem::remove(d / "status.json"); }, {Change::removed}},
  };
  for (const KernelCase& c : cases) {
    TempDir dir;
    // Written before watchWhile adds its watch, so these events are never seen and the act finds
    // an existing file.
    if (c.exists) writeFile(dir / "status.json", R"({"phase":"preparing"})");
    EXPECT_EQ(watchWhile(dir, c.act), c.changes) << c.what;
  }
}

}  // namespace
}  // namespace orvandale::simulate

/*
 * Tests ProtocolCheck by feeding it the updater's events in the order a run would see them, then
 * reading back the breaches it recorded. goodRun plays a run that keeps to the protocol. Each
 * table case starts from a fresh check and plays a short sequence that breaks one rule. Most cases
 * pass when a breach merely contains a fragment of text, while the pid and finish tests compare
 * whole breach texts or counts. The order of calls matters because each verdict depends on what
 * the check has already seen: the phases written, ready.json and finished.json.
 */
#include "tools/protocol_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvandale::simulate {
namespace {

// Equal to the pid inside `ready`, so a check built with it accepts that ready.json as coming from
// the program itself.
constexpr int pid = 4242;
constexpr const char* ready = R"({"pid":4242,"windowId":77})";

// Builds display.json bytes with the fixed heading "h" and detail "d": display("installing",
// false) gives {"phase":"installing","heading":"h","detail":"d","canClose":false}.
std::string display(const char* phase, bool canClose) {
  return std::string(R"({"phase":")") + phase + R"(","heading":"h","detail":"d","canClose":)" +
         (canClose ? "true" : "false") + "}";
}

// A run that keeps to the protocol from start to end, with snapshots.
void goodRun(ProtocolCheck& check) {
  // "installing" is written before its display appears, since a displayed phase never written is a
  // breach in the table below.
  check.statusWritten("installing");
  check.readyAppeared(ready);
  check.displayAppeared(display("installing", false));
  // "complete" comes before finished.json, since a finished.json seen before "complete" is a
  // breach.
  check.statusWritten("complete");
  check.finishedAppeared(R"({"phase":"complete"})");
  // Status 0 and no output, since printing anything or a bad status after completion are both
  // breaches.
  check.programEnded(0, "");
}

TEST(ProtocolCheckTest, AGoodRunHasNoBreach) {
  ProtocolCheck check(pid, /*capture=*/true);
  goodRun(check);
  // With capture on, the single publication of "installing" needs installing.png, and the
  // expectation's phase, heading, detail and canClose match what goodRun displayed.
  check.finish({"installing.png"}, {{"installing", "h", "d", false, "the installing texts"}});
  EXPECT_EQ(check.breaches(), std::vector<std::string>{});
  EXPECT_EQ(check.publications().size(), 1u);
}

// Each case runs with the known pid and capture off, so no snapshot rule applies to it.
TEST(ProtocolCheckTest, NamesEveryBreach) {
  const struct {
    const char* name;
    std::function<void(ProtocolCheck&)> run;
    const char* breach;
  } cases[] = {
      {"display before ready",
       [](ProtocolCheck& c) {
         // The display comes before any ready.json has been seen.
         c.displayAppeared(display("preparing", false));
         c.readyAppeared(ready);
       },
       "display.json came before ready.json"},
      {"ready with another pid", [](ProtocolCheck& c) { c.readyAppeared(R"({"pid":1,"windowId":2})"); },
       "the program's pid is 4242"},
      {"ready with a string window id", [](ProtocolCheck& c) { c.readyAppeared(R"({"pid":4242,"windowId":"2"})"); },
       "integers"},
      {"ready with an extra key", [](ProtocolCheck& c) { c.readyAppeared(R"({"pid":4242,"windowId":2,"x":1})"); },
       "integers"},
      {"ready twice",
       [](ProtocolCheck& c) {
         // The same bytes twice: the breach comes from the repetition, not from the content.
         c.readyAppeared(ready);
         c.readyAppeared(ready);
       },
       "second time"},
      {"canClose as a string",
       [](ProtocolCheck& c) {
         c.readyAppeared(ready);
         // "canClose" is the string "false", not a JSON boolean.
         c.displayAppeared(R"({"phase":"preparing","heading":"h","detail":"d","canClose":"false"})");
       },
       "the boolean \"canClose\""},
      {"display that is no JSON",
       [](ProtocolCheck& c) {
         c.readyAppeared(ready);
         // Cut-off JSON, so the bytes are not an object at all.
         c.displayAppeared(R"({"phase":"prep)");
       },
       "display.json is not an object"},
      {"a phase never written",
       [](ProtocolCheck& c) {
         c.readyAppeared(ready);
         // No status.json ever gave "installing" in this case.
         c.displayAppeared(display("installing", false));
       },
       "never written"},
      {"closing taken back",
       [](ProtocolCheck& c) {
         // "error" is written so that its display, which allows closing, is itself accepted; the
         // later display with canClose false then takes closing back.
         c.statusWritten("error");
         c.readyAppeared(ready);
         c.displayAppeared(display("error", true));
         c.displayAppeared(display("preparing", false));
       },
       "closing was allowed, then"},
      {"complete published",
       [](ProtocolCheck& c) {
         c.statusWritten("complete");
         c.readyAppeared(ready);
         c.displayAppeared(display("complete", false));
       },
       "published for \"complete\""},
      {"finished with a newline",
       [](ProtocolCheck& c) {
         c.statusWritten("complete");
         // Only the trailing newline differs from the accepted bytes.
         c.finishedAppeared("{\"phase\":\"complete\"}\n");
       },
       "not exactly"},
      {"finished too early", [](ProtocolCheck& c) { c.finishedAppeared(R"({"phase":"complete"})"); },
       "before \"complete\" was written"},
      {"display after finished",
       [](ProtocolCheck& c) {
         c.statusWritten("complete");
         c.readyAppeared(ready);
         c.finishedAppeared(R"({"phase":"complete"})");
         c.displayAppeared(display("preparing", false));
       },
       "after finished.json"},
      {"ended before completion", [](ProtocolCheck& c) { c.programEnded(1, ""); }, "before \"complete\" was written"},
      {"ended badly after completion",
       [](ProtocolCheck& c) {
         c.statusWritten("complete");
         c.finishedAppeared(R"({"phase":"complete"})");
         // 134 is 128 + 6: by the header's rule, a signal ended the program.
         c.programEnded(134, "");
       },
       "status 134 after completion"},
      {"ended without a receipt",
       [](ProtocolCheck& c) {
         c.statusWritten("complete");
         // "complete" was written, but finished.json never appeared before the end.
         c.programEnded(0, "");
       },
       "without writing finished.json"},
      {"printed something",
       [](ProtocolCheck& c) {
         c.statusWritten("complete");
         c.finishedAppeared(R"({"phase":"complete"})");
         // Any output at all counts; the breach quotes what was printed.
         c.programEnded(0, "qt.qpa.xcb: could not connect to display");
       },
       "printed: qt.qpa.xcb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolCheck check(pid, /*capture=*/false);
    c.run(check);
    ASSERT_FALSE(check.breaches().empty());
    bool named = false;
    // Any one of the breaches may carry the fragment, not only the first.
    for (const std::string& breach : check.breaches()) named = named || breach.find(c.breach) != std::string::npos;
    EXPECT_TRUE(named) << check.breaches().front();
  }
}

// Each check here starts without a pid, so the first source seen, either the start or ready.json,
// fixes it.
TEST(ProtocolCheckTest, WithoutAPidFollowsTheOneSeenFirst) {
  const struct {
    const char* name;
    std::function<void(ProtocolCheck&)> run;
    std::optional<int> pid;
    std::vector<std::string> breaches;
  } cases[] = {
      {.name = "ready.json gives it",
       .run = [](ProtocolCheck& c) { c.readyAppeared(ready); },
       .pid = 4242,
       .breaches = {}},
      {.name = "the start gives it, and ready.json another",
       .run =
           [](ProtocolCheck& c) {
             // The pid from the start is taken first, so ready.json's 4242 is a breach and 7
             // stays.
             c.programStarted(7);
             c.readyAppeared(ready);
           },
       .pid = 7,
       .breaches = {"ready.json gives pid 4242, but the program's pid is 7"}},
      {.name = "a start seen after ready.json",
       .run =
           [](ProtocolCheck& c) {
             // ready.json has already fixed 4242, so the later start is ignored and raises no
             // breach.
             c.readyAppeared(ready);
             c.programStarted(7);
           },
       .pid = 4242,
       .breaches = {}},
      {.name = "ready.json with a pid that is no integer",
       .run = [](ProtocolCheck& c) { c.readyAppeared(R"({"pid":"4242","windowId":77})"); },
       .pid = std::nullopt,
       .breaches =
           {R"(ready.json is not an object of the integers "pid" and "windowId": {"pid":"4242","windowId":77})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No pid from the start, so only ready.json or programStarted can set one.
    ProtocolCheck check(std::nullopt, /*capture=*/false);
    c.run(check);
    EXPECT_EQ(check.programPid(), c.pid);
    EXPECT_EQ(check.breaches(), c.breaches);
  }
}

TEST(ProtocolCheckTest, ChecksSnapshotsAndExpectations) {
  {
    SCOPED_TRACE("a publication without its snapshot");
    ProtocolCheck check(pid, /*capture=*/true);
    goodRun(check);
    // goodRun published "installing" with capture on, but no snapshot is passed, giving exactly
    // that one breach.
    check.finish({}, {});
    ASSERT_EQ(check.breaches().size(), 1u);
    EXPECT_EQ(check.breaches()[0], "no snapshot installing.png was written");
  }
  {
    SCOPED_TRACE("a snapshot without capture");
    ProtocolCheck check(pid, /*capture=*/false);
    goodRun(check);
    // A snapshot appeared although session.json asked for none.
    check.finish({"installing.png"}, {});
    ASSERT_EQ(check.breaches().size(), 1u);
  }
  {
    SCOPED_TRACE("an expectation not met");
    ProtocolCheck check(pid, /*capture=*/false);
    goodRun(check);
    // The expectation allows closing but goodRun displayed canClose false, and the breach quotes
    // the expectation's text.
    check.finish({}, {{"installing", "h", "d", true, "closing allowed"}});
    ASSERT_EQ(check.breaches().size(), 1u);
    EXPECT_NE(check.breaches()[0].find("closing allowed"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvandale::simulate

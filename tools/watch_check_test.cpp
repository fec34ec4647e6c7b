/*
 * Drives WatchCheck through scripted updates, using a fresh checker for each case, and compares
 * the breaches and notes it reports with the expected ones. Each case's lambda feeds the checker
 * events in the order a real update would produce them: session.json and status.json from the
 * updater, ready.json, display.json and finished.json from the program, and the program's start
 * and end. The helpers goodStart and goodEnd build an update that keeps to the protocol on both
 * sides. Most cases add one step to that update or drop one from it, and expect exactly the breach
 * that step causes.
 */
#include "tools/watch_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exchange/file_names.h"

namespace orvandale::simulate {
namespace {

// Must match the pid in ready below; if the two differed, every case that writes ready.json would
// also get the program-side breach about another pid.
constexpr int pid = 4242;
// A usable session, passed both as what the updater wrote and as what the program's reader read at
// its start.
const exchange::Session session{"4.1.0", 1, 0, false};
const std::string ready = R"({"pid":4242,"windowId":7})";

// Builds display.json bytes for one phase; the phase is spliced in unescaped, so it must hold no
// quote or backslash.
std::string display(const char* phase, bool canClose) {
  return std::string(R"({"phase":")") + phase + R"(","heading":"h","detail":"d","canClose":)" +
         (canClose ? "true" : "false") + "}";
}

// Writes status.json with only a phase, given both parsed and as bytes; the checker needs the
// bytes only when the read failed. Renamed by default, so a case must ask for inPlace to get that
// breach.
void status(WatchCheck& check, const char* phase, Change how = Change::renamed) {
  const std::string bytes = std::string(R"({"phase":")") + phase + "\"}";
  check.statusChanged(how, nlohmann::json::parse(bytes), bytes);
}

// An update that keeps to the protocol on both sides, up to "complete".
void goodStart(WatchCheck& check) {
  // The order matters: session.json and the first status come before the start, ready.json comes
  // before any display.json, and each display phase repeats one status.json already gave. The last
  // case shows the breaches when display.json leads.
  check.sessionChanged(Change::renamed, session);
  status(check, "preparing");
  check.programStarted(pid, 1, session);
  check.programFileChanged(exchange::readyFileName, Change::renamed, ready);
  check.programFileChanged(exchange::displayFileName, Change::renamed, display("preparing", false));
  status(check, "installing");
  check.programFileChanged(exchange::displayFileName, Change::renamed, display("installing", false));
}

// Complete, then finished.json, then the end; each case that leaves one of these out gets its own
// breach.
void goodEnd(WatchCheck& check) {
  status(check, "complete");
  check.programFileChanged(exchange::finishedFileName, Change::renamed, R"({"phase":"complete"})");
  check.programEnded();
}

struct CheckCase {
  const char* what;
  std::function<void(WatchCheck&)> run;
  // Matched by prefix, so the expected text can stop before the tail of a long breach.
  std::vector<std::string> breaches;  // each the beginning of one breach, in order
  std::vector<std::string> notes;     // the same for the notes
};

TEST(WatchCheckTest, NamesTheBreachesOfEachSide) {
  const std::vector<CheckCase> cases = {
      {"both sides keep to the protocol",
       [](WatchCheck& c) {
         goodStart(c);
         goodEnd(c);
       },
       {},
       {}},
      {"status.json written in place",
       [](WatchCheck& c) {
         goodStart(c);
         status(c, "restarting", Change::inPlace);
         goodEnd(c);
       },
       {"updater: status.json was written in place once (\"restarting\"): a poll can read it half written"},
       {}},
      {"status.json created in place before the start, then rewritten in place",
       [](WatchCheck& c) {
         // Without goodStart, only these two in-place writes count, one before the start and one
         // after: the breach says 2 times and lists the phases in the order written.
         c.sessionChanged(Change::renamed, session);
         status(c, "preparing", Change::inPlace);
         c.programStarted(pid, 1, session);
         c.programFileChanged(exchange::readyFileName, Change::renamed, ready);
         status(c, "complete", Change::inPlace);
         c.programFileChanged(exchange::finishedFileName, Change::renamed, R"({"phase":"complete"})");
         c.programEnded();
       },
       {"updater: status.json was written in place 2 times (\"preparing\", \"complete\")"},
       {}},
      {"status.json once not JSON",
       [](WatchCheck& c) {
         goodStart(c);
         // An unparsable read counts once, and the breach quotes the first such bytes
         // JSON-escaped.
         c.statusChanged(Change::renamed, exchange::ReadFailure{exchange::ReadFailure::Kind::unparsable, {}},
                         R"({"phase":"instal)");
         goodEnd(c);
       },
       {R"(updater: status.json was not a JSON object once, first "{\"phase\":\"instal": a poll that reads it takes no phase from it)"},
       {}},
      {"a second program started while the first runs",
       [](WatchCheck& c) {
         goodStart(c);
         // Seen twice with the same pid 4243 (pid + 1), it is still one breach, because the second
         // programs are kept as a set.
         c.secondProgramStarted(pid + 1);
         c.secondProgramStarted(pid + 1);
         goodEnd(c);
       },
       {"updater: a second program (pid 4243) was started on the exchange directory while pid 4242 runs"},
       {}},
      {"session.json rewritten after the start",
       [](WatchCheck& c) {
         goodStart(c);
         // A renamed rewrite after programStarted is a breach even though its content is
         // unchanged.
         c.sessionChanged(Change::renamed, session);
         goodEnd(c);
       },
       {"updater: session.json was changed once after the program started"},
       {}},
      {"session.json removed after the start, with the directory",
       [](WatchCheck& c) {
         goodStart(c);
         // Removal after the start is the one change to session.json that gives no breach.
         c.sessionChanged(Change::removed, std::nullopt);
         goodEnd(c);
       },
       {},
       {}},
      {"session.json missing at the start",
       [](WatchCheck& c) {
         status(c, "preparing");
         // A no_such_file_or_directory failure is worded as missing. Only this breach is expected:
         // the session fault already explains the early end, so the absent ready.json adds no
         // breach of its own.
         c.programStarted(pid, 1,
                          exchange::SessionFailure{exchange::SessionFailure::Kind::unreadable,
                                                   std::make_error_code(std::errc::no_such_file_or_directory)});
         c.programEnded();
         status(c, "complete");
       },
       {"updater: session.json was missing when the program started: the program's own reader refuses it"},
       {}},
      {"session.json without a version at the start",
       [](WatchCheck& c) {
         // No session.json write and no ready.json here either, yet the invalid session is the
         // only breach.
         c.programStarted(pid, 1, exchange::SessionFailure{exchange::SessionFailure::Kind::invalid, {}});
         c.programEnded();
         status(c, "complete");
       },
       {"updater: session.json was without a usable \"version\", \"parentPid\" or \"startedAt\" when the program "
        "started"},
       {}},
      {"the program started with two arguments",
       [](WatchCheck& c) {
         c.sessionChanged(Change::renamed, session);
         c.programStarted(pid, 2, session);
         c.programEnded();
         status(c, "complete");
       },
       {"updater: the program (pid 4242) was started with 2 arguments, not exactly one"},
       {}},
      {"the program seen ending at once, nothing else known",
       [](WatchCheck& c) {
         // The session passed here is usable, so the breach names the absent ready.json rather
         // than session.json.
         c.programStarted(pid, 1, session);
         c.programEnded();
         status(c, "complete");
       },
       {"updater: the program (pid 4242) ended without writing ready.json"},
       {}},
      {"the program never seen, session.json never written",
       [](WatchCheck& c) { status(c, "complete"); },
       {"updater: no ready.json appeared, and session.json was never written"},
       {}},
      {"the program never seen, session.json usable",
       [](WatchCheck& c) {
         // Because session.json was written and is usable, the breach says the program was not
         // started on this directory; without the write, as in the case before, it says
         // session.json was never written.
         c.sessionChanged(Change::renamed, session);
         status(c, "complete");
       },
       {"updater: no ready.json appeared: the program was not started on this directory"},
       {}},
      {"no complete", [](WatchCheck& c) { goodStart(c); }, {"updater: no \"complete\" was written within 5 s"}, {}},
      {"a phase the program does not tell apart",
       [](WatchCheck& c) {
         goodStart(c);
         // The same unknown phase written twice gives one note, not two.
         status(c, "downloading");
         status(c, "downloading");
         goodEnd(c);
       },
       {},
       {"the phase \"downloading\" is not one the program tells apart"}},
      {"every phase the program tells apart is no note; one that differs only in case is",
       [](WatchCheck& c) {
         goodStart(c);
         status(c, "restarting");
         status(c, "error");
         // Phases are matched by case: restarting and error give no note, but Installing does.
         status(c, "Installing");
         goodEnd(c);
       },
       {},
       {"the phase \"Installing\" is not one the program tells apart"}},
      {"the program ends early while closing is not allowed",
       [](WatchCheck& c) {
         goodStart(c);
         // goodStart's last display.json had canClose false, so this end is a program-side breach;
         // the complete written after it does not undo the breach.
         c.programEnded();
         status(c, "complete");
       },
       {"program: the program ended before \"complete\" was written, while closing was not allowed"},
       {}},
      {"the user closes the window once closing is allowed",
       [](WatchCheck& c) {
         goodStart(c);
         status(c, "error");
         // With canClose true, the same early end is only a note.
         c.programFileChanged(exchange::displayFileName, Change::renamed, display("error", true));
         c.programEnded();
         status(c, "complete");
       },
       {},
       {"the program ended before \"complete\" was written, while closing was allowed"}},
      {"the program gives another pid and writes in place",
       [](WatchCheck& c) {
         c.sessionChanged(Change::renamed, session);
         c.programStarted(pid, 1, session);
         c.programFileChanged(exchange::readyFileName, Change::renamed, R"({"pid":4243,"windowId":7})");
         c.programFileChanged(exchange::displayFileName, Change::inPlace, display("preparing", false));
         goodEnd(c);
       },
       {"program: ready.json gives pid 4243, but the program's pid is 4242",
        "program: display.json was written in place, not replaced in one step"},
       {}},
      {"the program ends without finished.json",
       [](WatchCheck& c) {
         goodStart(c);
         status(c, "complete");
         c.programEnded();
       },
       {"program: the program ended without writing finished.json"},
       {}},
      {"the program publishes a phase never written, before ready.json",
       [](WatchCheck& c) {
         c.sessionChanged(Change::renamed, session);
         // display.json ahead of ready.json gives three breaches in this order: display.json came
         // first, its phase was never written to status.json, and ready.json came after.
         c.programFileChanged(exchange::displayFileName, Change::renamed, display("installing", false));
         c.programFileChanged(exchange::readyFileName, Change::renamed, ready);
         goodEnd(c);
       },
       {"program: display.json came before ready.json",
        "program: display.json shows the phase \"installing\", which was never written",
        "program: ready.json came after display.json"},
       {}},
  };
  // Each case gets its own checker. finish(5, true) ends every watch by a timeout after 5 s, which
  // is a breach only where no complete was written, as in the no-complete case.
  for (const CheckCase& c : cases) {
    WatchCheck check;
    c.run(check);
    check.finish(5, true);
    const auto breaches = check.breaches();
    // ASSERT returns from the test, so a wrong count stops the cases after it from running; the
    // whole breach list is printed to show what differs.
    ASSERT_EQ(breaches.size(), c.breaches.size()) << c.what << ": " << ::testing::PrintToString(breaches);
    for (std::size_t i = 0; i < breaches.size(); ++i)
      EXPECT_TRUE(breaches[i].starts_with(c.breaches[i])) << c.what << ": " << breaches[i];
    ASSERT_EQ(check.notes().size(), c.notes.size()) << c.what << ": " << ::testing::PrintToString(check.notes());
    for (std::size_t i = 0; i < c.notes.size(); ++i)
      EXPECT_TRUE(check.notes()[i].starts_with(c.notes[i])) << c.what << ": " << check.notes()[i];
  }
}

}  // namespace
}  // namespace orvandale::simulate

// The phase rules as a pure function: one row for each row of the rules' decision table.

#include "progress/phase_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "progress/texts.h"

namespace orvandale::progress {
namespace {

using Rule = Decision::Rule;

// One row of the decision table; its defaults let a row name only what differs: 10 elapsed seconds
// is well under the 600 s long wait, and a living parent keeps "preparing" on the progress rule.
struct DecisionRow {
  const char* name;
  const char* phase;
  // Absent and empty differ: with no message, the attention rule is expected to show
  // fallbackDetail(), while an empty message is shown as the empty string it is.
  std::optional<std::string> message;
  std::int64_t elapsed = 10;
  bool parentAlive = true;
  // Compared with Decision's defaulted ==, so rule, heading, detail and allowsClose must all
  // match; completion rows leave texts empty and allowsClose false.
  Decision expected;
};

// Each row checks one case of the decision table, in the order the rules are tried. It also pins
// the 599/600 second edge, negative and extreme elapsed values, and phases that differ only in
// case or spacing.
TEST(PhaseRulesTest, TheFirstMatchingRuleDecidesTheTextsAndTheClosePermission) {
  namespace t = texts;
  // Elapsed values below zero, down to the int64 minimum, are expected to stay short of the long
  // wait, and the int64 maximum to reach it. A gone parent changes nothing outside "preparing",
  // since only that phase asks after it.
  const DecisionRow rows[] = {
      {.name = "complete",
       .phase = "complete",
       .elapsed = 900,
       .parentAlive = false,
       .expected = {.rule = Rule::completion}},
      {.name = "complete, early, parent alive",
       .phase = "complete",
       .message = "ignored",
       .elapsed = 30,
       .expected = {.rule = Rule::completion}},
      {.name = "error, its message",
       .phase = "error",
       .message = "Disk full",
       .elapsed = 900,
       .expected = {Rule::attention, t::attentionHeading(), "Disk full", true}},
      {.name = "error, an empty message",
       .phase = "error",
       .message = "",
       .expected = {Rule::attention, t::attentionHeading(), "", true}},
      {.name = "error without a message",
       .phase = "error",
       .expected = {Rule::attention, t::attentionHeading(), t::fallbackDetail(), true}},
      {.name = "preparing, parent gone",
       .phase = "preparing",
       .message = "",
       .parentAlive = false,
       .expected = {Rule::attention, t::attentionHeading(), "", true}},
      {.name = "preparing, parent gone, no message",
       .phase = "preparing",
       .parentAlive = false,
       .expected = {Rule::attention, t::attentionHeading(), t::fallbackDetail(), true}},
      {.name = "preparing",
       .phase = "preparing",
       .message = "not shown",
       .elapsed = 599,
       .expected = {Rule::progress, t::preparingHeading(), t::preparingDetail(), false}},
      {.name = "preparing, the long wait",
       .phase = "preparing",
       .elapsed = 600,
       .expected = {Rule::progress, t::preparingHeading(), t::longWaitDetail(), true}},
      {.name = "installing, parent gone unasked",
       .phase = "installing",
       .parentAlive = false,
       .expected = {Rule::progress, t::installingHeading(), t::installingDetail(), false}},
      {.name = "installing, the long wait",
       .phase = "installing",
       .elapsed = 600,
       .expected = {Rule::progress, t::installingHeading(), t::longWaitDetail(), true}},
      {.name = "restarting",
       .phase = "restarting",
       .expected = {Rule::progress, t::restartingHeading(), t::restartingDetail(), false}},
      {.name = "restarting, the long wait",
       .phase = "restarting",
       .elapsed = 3600,
       .expected = {Rule::progress, t::restartingHeading(), t::longWaitDetail(), true}},
      {.name = "another phase, parent gone unasked",
       .phase = "downloading",
       .parentAlive = false,
       .expected = {Rule::progress, t::preparingHeading(), t::preparingDetail(), false}},
      {.name = "another phase, the long wait",
       .phase = "Error",
       .elapsed = 601,
       .expected = {Rule::progress, t::preparingHeading(), t::longWaitDetail(), true}},
      {.name = "a start in the future",
       .phase = "installing",
       .elapsed = -100,
       .expected = {Rule::progress, t::installingHeading(), t::installingDetail(), false}},
      {.name = "the earliest elapsed time",
       .phase = "installing",
       .elapsed = std::numeric_limits<std::int64_t>::min(),
       .expected = {Rule::progress, t::installingHeading(), t::installingDetail(), false}},
      {.name = "the latest elapsed time",
       .phase = "installing",
       .elapsed = std::numeric_limits<std::int64_t>::max(),
       .expected = {Rule::progress, t::installingHeading(), t::longWaitDetail(), true}},
      // A phase is told apart by its exact name: another case or a space makes another phase.
      {.name = "Installing, capitalised",
       .phase = "Installing",
       .parentAlive = false,
       .expected = {Rule::progress, t::preparingHeading(), t::preparingDetail(), false}},
      {.name = "complete, a trailing space",
       .phase = "complete ",
       .expected = {Rule::progress, t::preparingHeading(), t::preparingDetail(), false}},
      {.name = "ERROR, in capitals",
       .phase = "ERROR",
       .message = "not shown",
       .expected = {Rule::progress, t::preparingHeading(), t::preparingDetail(), false}},
  };
  for (const DecisionRow& row : rows) {
    // All rows share one assertion, so the trace names the row that failed.
    SCOPED_TRACE(row.name);
    // The report carries the row's phase too, so decide never sees a report that contradicts its
    // phase argument. Only the message varies between reports.
    const exchange::StatusReport report{.phase = row.phase, .message = row.message};
    EXPECT_EQ(decide(row.phase, report, row.elapsed, row.parentAlive), row.expected);
  }
}

// Pairs phaseOf with needsParentCheck, fed with what phaseOf returned, as a poll would use them.
TEST(PhaseRulesTest, AReportWithoutAPhaseIsPreparingAndOnlyPreparingAsksAfterTheParent) {
  const struct {
    const char* name;
    // A default-constructed report has no phase, which phaseOf turns into "preparing".
    exchange::StatusReport report;
    std::string phase;
    // True only where the phase is exactly "preparing": case, emptiness or an embedded byte make
    // another phase.
    bool asksAfterParent;
  } cases[] = {
      {"no phase", {}, "preparing", true},
      {"no phase, a message", {.message = "Disk full"}, "preparing", true},
      {"preparing", {.phase = "preparing"}, "preparing", true},
      {"installing", {.phase = "installing"}, "installing", false},
      {"error", {.phase = "error"}, "error", false},
      {"complete", {.phase = "complete"}, "complete", false},
      {"capitalised", {.phase = "Preparing"}, "Preparing", false},
      {"an unknown phase", {.phase = "downloading"}, "downloading", false},
      {"an empty phase", {.phase = ""}, "", false},
      {"a NUL byte kept", {.phase = std::string("prep\0aring", 10)}, std::string("prep\0aring", 10), false},
  };
  // The NUL case builds both strings with an explicit length of 10. The comparison must therefore
  // take in the bytes after the NUL, and the leading "prep" must not count as "preparing".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The phase comes back byte for byte as read: no trimming, case folding or truncation at a
    // NUL.
    EXPECT_EQ(phaseOf(c.report), c.phase);
    EXPECT_EQ(needsParentCheck(c.phase), c.asksAfterParent);
  }
}

}  // namespace
}  // namespace orvandale::progress

/*
 * Checks parseCommandLine against two tables of command lines. One table holds lines either
 * grammar accepts and gives the answer each must produce. The other holds lines that must be
 * refused and gives each exact message. Every case gets the tool's name put in front and is
 * compared as a whole CommandLine variant, so a different alternative or any differing field fails
 * it. The PrintTo overloads let gtest print a mismatching variant in its failure message.
 */
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvandale::simulate {

// gtest finds these by argument-dependent lookup in the types' own namespace. Absent optionals
// print as "none".
void PrintTo(const SimulationOptions& o, std::ostream* out) {
  *out << "simulation{scenario " << (o.scenario != nullptr ? o.scenario->name : "none") << ", timeline "
       << o.timeline.value_or("none") << ", dir " << o.directory.value_or("none") << ", program "
       << o.program.value_or("none") << ", capture " << o.capture << ", offscreen " << o.offscreen << ", version "
       << o.version << ", timeout " << o.timeout << "}";
}
void PrintTo(const WatchOptions& o, std::ostream* out) {
  *out << "watch{" << o.directory << ", timeout " << o.timeout << "}";
}
void PrintTo(const ShowUsage&, std::ostream* out) { *out << "usage"; }
void PrintTo(const ListScenarios&, std::ostream* out) { *out << "list"; }
void PrintTo(const UsageError& e, std::ostream* out) { *out << "refused: " << e.what; }

namespace {

// parseCommandLine treats the first argument as the tool's name: its --watch scan starts at index
// 1, and getopt_long skips it. Each case therefore lists only the real arguments.
CommandLine parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "simulate-update");
  return parseCommandLine(arguments);
}

// This is the scenario parseSimulation picks when neither --scenario nor --timeline is given.
// Expectations for such lines must name it.
const Scenario* normal = &scenarios().front();

// "-hx" yields ShowUsage because getopt returns 'h' first and readOptions answers at once, so 'x'
// is never read. "--timeout before --watch" works because the whole line is scanned for --watch
// before a grammar is chosen.
TEST(SimulateCommandLineTest, ReadsBothGrammars) {
  // `what` names the case in a failure message; `expected` is the whole answer, compared with the
  // variant's equality.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    CommandLine expected;
  } cases[] = {
      {"nothing plays the first scenario", {}, SimulationOptions{.scenario = normal}},
      {"every option of the simulation",
       {"--scenario", "error", "--dir", "exchange", "--program", "bin/program", "--capture", "--offscreen", "--version",
        "5.0.1", "--timeout", "2.5"},
       SimulationOptions{.scenario = findScenario("error"),
                         .directory = "exchange",
                         .program = "bin/program",
                         .capture = true,
                         .offscreen = true,
                         .version = "5.0.1",
                         .timeout = 2.5}},
      {"a timeline file instead of a scenario",
       {"--timeline", "steps.txt"},
       SimulationOptions{.timeline = "steps.txt"}},
      {"values after \"=\"",
       {"--scenario=long-wait", "--timeout=0.5"},
       SimulationOptions{.scenario = findScenario("long-wait"), .timeout = 0.5}},
      {"a repeated option keeps its last value",
       {"--dir", "a", "--dir", "b"},
       SimulationOptions{.scenario = normal, .directory = "b"}},
      {"--help", {"--help"}, ShowUsage{}},
      {"-h", {"-h"}, ShowUsage{}},
      {"-h in a cluster", {"-hx"}, ShowUsage{}},
      {"--help answers before a later refusal", {"--help", "--frobnicate"}, ShowUsage{}},
      {"--list", {"--list"}, ListScenarios{}},
      {"--list answers before a later refusal", {"--list", "--scenario", "nope"}, ListScenarios{}},
      {"--watch", {"--watch", "exchange"}, WatchOptions{"exchange", 600}},
      {"--watch= and its timeout", {"--watch=exchange", "--timeout", "30"}, WatchOptions{"exchange", 30}},
      {"--timeout before --watch", {"--timeout", "30", "--watch", "exchange"}, WatchOptions{"exchange", 30}},
      {"--help with --watch", {"--watch", "exchange", "--help"}, ShowUsage{}},
      {"--list with --watch", {"--watch", "exchange", "--list"}, ListScenarios{}},
  };
  // Each alternative defaults operator==, so a SimulationOptions is compared field by field,
  // including the scenario pointer.
  for (const auto& c : cases) EXPECT_EQ(parse(c.arguments), c.expected) << c.what;
}

// "--watch" alone says "needs a value" because nameOf does not find the watch code among the
// simulation's options and falls back to "--watch". "5s" fails because strtod stops at 's', and
// "nan" fails because no comparison with NaN holds. "--watch=" parses, but its empty directory is
// refused afterwards.
TEST(SimulateCommandLineTest, RefusesWhatEitherGrammarCannotTake) {
  // `error` is the message expected in the UsageError, without the usage text.
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--capture=yes"}, "unknown option \"--capture=yes\""},
      {{"--help=me"}, "unknown option \"--help=me\""},
      {{"-x"}, "unknown option \"-x\""},
      // The unknown letter, not the argument before it nor the tool's own name.
      {{"-xh"}, "unknown option \"-x\""},
      {{"--offscreen", "-xh"}, "unknown option \"-x\""},
      {{"extra"}, "unknown option \"extra\""},
      {{"--offscreen", "extra", "--capture"}, "unknown option \"extra\""},
      {{"--scenario"}, "--scenario needs a value"},
      {{"--offscreen", "--timeline"}, "--timeline needs a value"},
      {{"--scenario", "nope"}, "no scenario \"nope\" (--list shows them)"},
      {{"--timeout", "0"}, "--timeout takes a number of seconds above 0, not \"0\""},
      {{"--timeout", "-1"}, "--timeout takes a number of seconds above 0, not \"-1\""},
      {{"--timeout", "ten"}, "--timeout takes a number of seconds above 0, not \"ten\""},
      {{"--timeout", "5s"}, "--timeout takes a number of seconds above 0, not \"5s\""},
      {{"--timeout", ""}, "--timeout takes a number of seconds above 0, not \"\""},
      {{"--timeout", "nan"}, "--timeout takes a number of seconds above 0, not \"nan\""},
      {{"--scenario", "error", "--timeline", "steps.txt"}, "give --scenario or --timeline, not both"},
      {{"--watch"}, "--watch needs a value"},
      {{"--watch", ""}, "--watch needs a directory"},
      {{"--watch="}, "--watch needs a directory"},
      {{"--watch", "exchange", "--scenario", "normal"}, "--watch takes only --timeout, not --scenario"},
      {{"--watch", "exchange", "--offscreen"}, "--watch takes only --timeout, not --offscreen"},
      {{"--watch", "exchange", "--dir=other"}, "--watch takes only --timeout, not --dir=other"},
      {{"--watch", "exchange", "--timeout"}, "--timeout needs a value"},
      {{"--watch", "exchange", "--timeout", "0"}, "--timeout takes a number of seconds above 0, not \"0\""},
      {{"--watch", "exchange", "--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--watch", "exchange", "-x"}, "unknown option \"-x\""},
      {{"--watch", "exchange", "extra"}, "unknown option \"extra\""},
  };
  for (const auto& c : cases) {
    // The argument list is printed on failure, since these cases carry no description.
    EXPECT_EQ(parse(c.arguments), CommandLine(UsageError{c.error})) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace orvandale::simulate

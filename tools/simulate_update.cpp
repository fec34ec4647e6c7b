// simulate-update: plays the updater's side of the exchange directory against the real
// OrvandaleUpdateProgress, prints what the program answers as it goes, and checks it against
// the protocol; or, with --watch, follows a real updater and the program. Exit status 0: the
// program kept to the protocol; 1: it did not, did not answer in time, or could not be run;
// 2: the command line or the timeline file is unusable.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/catalogue.h"
#include "tools/command_line.h"
#include "tools/simulated_run.h"
#include "tools/timeline.h"
#include "tools/watch.h"
#include "tools/whole_file.h"

namespace orvandale::simulate {
namespace {

/// The steps the options ask to play: the timeline file's, or the scenario's. Nothing, said on
/// stderr, when the timeline file is unusable.
std::optional<std::vector<Step>> stepsToPlay(const SimulationOptions& options) {
  if (!options.timeline) return options.scenario->steps;
  const std::optional<std::string> text = readWholeFile(*options.timeline);
  if (!text) {
    std::fprintf(stderr, "simulate-update: cannot read the timeline file %s\n", options.timeline->c_str());
    return std::nullopt;
  }
  auto read = parseTimeline(*text);
  if (const auto* error = std::get_if<TimelineError>(&read)) {
    std::fprintf(stderr, "simulate-update: %s:%d: %s\n", options.timeline->c_str(), error->line, error->what.c_str());
    return std::nullopt;
  }
  return std::get<std::vector<Step>>(std::move(read));
}

int simulate(const SimulationOptions& options) {
  const std::optional<std::vector<Step>> steps = stepsToPlay(options);
  if (!steps) return 2;
  return playUpdate(options, *steps, options.timeline ? nullptr : options.scenario);
}

int listScenarios() {
  for (const Scenario& scenario : scenarios())
    std::cout << "  " << scenario.name << ": " << scenario.description << "\n";
  return 0;
}

int refuse(const UsageError& error) {
  std::fprintf(stderr, "simulate-update: %s\n\n%s", error.what.c_str(), usage);
  return 2;
}

// Each command line's answer, as the exit status.
struct Answer {
  int operator()(const SimulationOptions& options) const { return simulate(options); }
  int operator()(const WatchOptions& options) const { return watchExchange(options.directory, options.timeout); }
  int operator()(const ShowUsage&) const {
    std::cout << usage;
    return 0;
  }
  int operator()(const ListScenarios&) const { return listScenarios(); }
  int operator()(const UsageError& error) const { return refuse(error); }
};

}  // namespace
}  // namespace orvandale::simulate

int main(int argc, char** argv) {
  using namespace orvandale;
  // The program it runs inherits its environment, so it shows the texts of the same catalogue:
  // the scenarios' expected texts are looked up in it too.
  platform::openCatalogue(platform::catalogueDirectory("/proc/self/exe"));
  return std::visit(simulate::Answer{}, simulate::parseCommandLine(std::vector<std::string>(argv, argv + argc)));
}

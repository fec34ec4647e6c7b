#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/timeline.h"

namespace orvandale::simulate {

/// simulate-update's usage: --help prints it, and it follows every refusal of a command line.
extern const char* const usage;

/// Play a timeline against the program.
struct SimulationOptions {
  const Scenario* scenario = nullptr;              // a built-in timeline; nothing when `timeline` is given
  std::optional<std::filesystem::path> timeline;   // a timeline file
  std::optional<std::filesystem::path> directory;  // the exchange directory; nothing: a new one
  std::optional<std::filesystem::path> program;    // nothing: the program beside the tool
  bool capture = false;
  bool offscreen = false;
  std::string version = "4.1.0";  // for session.json
  double timeout = 10;            // seconds to wait for each answer of the program

  bool operator==(const SimulationOptions&) const = default;
};

/// --watch: follow a real updater and the program in `directory`, for at most `timeout` seconds.
struct WatchOptions {
  std::filesystem::path directory;
  double timeout = 600;

  bool operator==(const WatchOptions&) const = default;
};

/// --help: print the usage.
struct ShowUsage {
  bool operator==(const ShowUsage&) const = default;
};

/// --list: print the scenarios.
struct ListScenarios {
  bool operator==(const ListScenarios&) const = default;
};

/// A command line that cannot be used, and why, in a line of its own.
struct UsageError {
  std::string what;

  bool operator==(const UsageError&) const = default;
};

using CommandLine = std::variant<SimulationOptions, WatchOptions, ShowUsage, ListScenarios, UsageError>;

/// Reads simulate-update's arguments, the tool's name first. One that names --watch is read
/// as the watch's, which takes only --timeout beside it (and --help, --list); any other as a
/// simulation's. Every argument is an option: the first that is refused, or --help or --list,
/// decides the answer, whatever follows it. Without --scenario or --timeline the simulation
/// plays the first scenario.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace orvandale::simulate

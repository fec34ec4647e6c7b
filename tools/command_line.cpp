#include "tools/command_line.h"

#include <getopt.h>

#include <cstdlib>
#include <string_view>

namespace orvandale::simulate {

const char* const usage = R"(usage: simulate-update [options]
       simulate-update --watch DIR [--timeout SECONDS]

Plays an updater against OrvandaleUpdateProgress: makes an exchange directory, writes
session.json, starts the program on it and rewrites status.json along a timeline, printing
every file the program answers with and checking it against the protocol.

options:
  --scenario NAME   a built-in timeline (default: normal); --list shows them
  --timeline FILE   a timeline file instead: one step a line, "<seconds> <phase> [message]"
                    (see docs/protocol.md)
  --dir DIR         the exchange directory to use (made if missing; default: a new one
                    under $TMPDIR); it is kept after the run
  --program PATH    the program to run (default: OrvandaleUpdateProgress beside this tool)
  --capture         ask the program for a PNG snapshot per phase
  --offscreen       run the program on Qt's offscreen platform (no display needed)
  --version TEXT    the version in session.json (default: 4.1.0)
  --timeout SECONDS how long to wait for each answer of the program (default: 10)
  --list            list the scenarios and exit
  --watch DIR       check a real updater instead: follow DIR (which may not exist yet) while
                    the updater drives the real program in it, print both sides' files and
                    check both against the protocol; writes nothing into DIR. --timeout is
                    then the longest the whole update may take (default: 600). Exit status
                    0 when both sides kept to the protocol, 1 naming each breach
  --help            show this text and exit

exit status: 0 the program kept to the protocol; 1 it did not, did not answer in time, or
could not be run (no program, no directory for the run's files); 2 unusable options or
timeline file.
)";

namespace {

// The long options' codes; only --help has a short form, -h.
enum Code : int {
  help = 'h',
  scenario = 256,
  timeline,
  dir,
  program,
  capture,
  offscreen,
  version,
  timeout,
  list,
  watch,
};

constexpr option simulationOptions[] = {
    {"scenario", required_argument, nullptr, scenario},
    {"timeline", required_argument, nullptr, timeline},
    {"dir", required_argument, nullptr, dir},
    {"program", required_argument, nullptr, program},
    {"capture", no_argument, nullptr, capture},
    {"offscreen", no_argument, nullptr, offscreen},
    {"version", required_argument, nullptr, version},
    {"timeout", required_argument, nullptr, timeout},
    {"list", no_argument, nullptr, list},
    {"help", no_argument, nullptr, help},
    {nullptr, 0, nullptr, 0},
};

constexpr option watchOptions[] = {
    {"watch", required_argument, nullptr, watch},
    {"timeout", required_argument, nullptr, timeout},
    {"list", no_argument, nullptr, list},
    {"help", no_argument, nullptr, help},
    {nullptr, 0, nullptr, 0},
};

// "+" stops at the first argument that is no option, which is refused then; ":" has a missing
// value reported as ':' rather than printed by getopt itself.
constexpr const char* shortOptions = "+:h";

// The arguments as getopt_long takes them: a count, and writable strings ending in a null.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& arguments) : strings_(arguments) {
    for (std::string& argument : strings_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  int count() const { return static_cast<int>(strings_.size()); }
  char** values() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

std::string nameOf(int code) {
  for (const option& known : simulationOptions) {
    if (known.name != nullptr && known.val == code) return std::string("--") + known.name;
  }
  return "--watch";
}

bool isSimulationOption(std::string_view argument) {
  const std::string_view name = argument.substr(0, argument.find('='));
  for (const option& known : simulationOptions) {
    if (known.name != nullptr && name == std::string("--") + known.name) return true;
  }
  return false;
}

// Takes --timeout's value into `seconds`; the refusal when it is no number of seconds above 0.
std::optional<UsageError> takeTimeout(const char* text, double& seconds) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0)) {
    return UsageError{std::string("--timeout takes a number of seconds above 0, not \"") + text + "\""};
  }
  seconds = value;
  return std::nullopt;
}

// The argument getopt_long has just refused. A long option, known or not, is the whole
// argument before optind; an unknown letter may stand in a cluster that optind has not left
// yet ("-xh"), and is named on its own.
std::string refusedArgument(Arguments& arguments) {
  if (optopt == 0 || optopt == help || optopt >= scenario) return arguments.values()[optind - 1];
  return std::string("-") + static_cast<char>(optopt);
}

UsageError unknownOption(const std::string& argument) { return UsageError{"unknown option \"" + argument + "\""}; }

// Reads the options of `table` in turn. --help, --list, --timeout and a missing value mean the
// same in both grammars and are taken here; `take(code)` takes any other option of the
// grammar, or refuses it. Returns the answer when an option or an argument after the options
// decides it, nothing when every argument was taken.
template <typename Take>
std::optional<CommandLine> readOptions(Arguments& arguments, const option* table, double& seconds, Take take) {
  ::opterr = 0;  // every refusal is said by the caller, once, with the usage
  optind = 0;    // getopt_long starts afresh
  for (int code; (code = ::getopt_long(arguments.count(), arguments.values(), shortOptions, table, nullptr)) != -1;) {
    switch (code) {
      case help: return ShowUsage{};
      case list: return ListScenarios{};
      case timeout:
        if (auto refused = takeTimeout(optarg, seconds)) return *refused;
        break;
      case ':': return UsageError{nameOf(optopt) + " needs a value"};
      default:
        if (auto answer = take(code)) return answer;
    }
  }
  if (optind < arguments.count()) return unknownOption(arguments.values()[optind]);
  return std::nullopt;
}

CommandLine parseWatch(Arguments& arguments) {
  WatchOptions options;
  const auto answer =
      readOptions(arguments, watchOptions, options.timeout, [&](int code) -> std::optional<CommandLine> {
        if (code == watch) {
          options.directory = optarg;
          return std::nullopt;
        }
        const std::string refused = refusedArgument(arguments);
        if (isSimulationOption(refused)) return UsageError{"--watch takes only --timeout, not " + refused};
        return unknownOption(refused);
      });
  if (answer) return *answer;
  if (options.directory.empty()) return UsageError{"--watch needs a directory"};
  return options;
}

// Takes one option of the simulation's own into `options`; the refusal when it cannot.
std::optional<CommandLine> takeSimulationOption(int code, SimulationOptions& options, Arguments& arguments) {
  switch (code) {
    case scenario:
      options.scenario = findScenario(optarg);
      if (options.scenario == nullptr)
        return UsageError{std::string("no scenario \"") + optarg + "\" (--list shows them)"};
      break;
    case timeline: options.timeline = optarg; break;
    case dir: options.directory = optarg; break;
    case program: options.program = optarg; break;
    case capture: options.capture = true; break;
    case offscreen: options.offscreen = true; break;
    case version: options.version = optarg; break;
    default: return unknownOption(refusedArgument(arguments));
  }
  return std::nullopt;
}

CommandLine parseSimulation(Arguments& arguments) {
  SimulationOptions options;
  const auto answer = readOptions(arguments, simulationOptions, options.timeout,
                                  [&](int code) { return takeSimulationOption(code, options, arguments); });
  if (answer) return *answer;
  if (options.scenario != nullptr && options.timeline) return UsageError{"give --scenario or --timeline, not both"};
  if (options.scenario == nullptr && !options.timeline) options.scenario = &scenarios().front();
  return options;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& given) {
  Arguments arguments(given);
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::string_view argument = given[i];
    if (argument == "--watch" || argument.starts_with("--watch=")) return parseWatch(arguments);
  }
  return parseSimulation(arguments);
}

}  // namespace orvandale::simulate

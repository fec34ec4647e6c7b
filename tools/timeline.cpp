/*
 * Turns the text of a timeline file into the steps a simulated update plays, and keeps the
 * built-in scenarios that can be played instead. A file has one step per line: seconds to hold,
 * then an action word starting with "!", or a phase (quoted as a JSON string, bare, or "-" for
 * none) and an optional message. parseTimeline walks the lines and hands each one to readStep
 * through the small readers above it, stopping at the first mistake with its line number. describe
 * and jsonString give steps and texts back as printable lines.
 */
#include "tools/timeline.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

#include "progress/texts.h"

namespace orvandale::simulate {

namespace {

// Builds a status step; the message is left out unless given.
Step status(double hold, std::optional<std::string> phase, std::optional<std::string> message = std::nullopt) {
  return Step{Step::Kind::status, hold, std::move(phase), std::move(message)};
}

namespace texts = progress::texts;

// Used twice in the "error" scenario: once as the error step's message and once as the detail that
// scenario expects on screen.
constexpr const char* diskFull =
    "The update could not be installed because the disk is full. Free some space, then try again.";

// Strips spaces, tabs and carriage returns from both ends, so a file with CRLF line endings reads
// like one with LF; all blank input gives an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Splits off the first blank-separated word; the rest keeps its inner blanks.
std::string_view firstWord(std::string_view& text) {
  // Example: "  1.5\tinstalling   " trims to "1.5\tinstalling"; the blank sits at 3, so the word
  // is "1.5" and `text` becomes "installing".
  text = trim(text);
  const auto end = text.find_first_of(" \t");
  std::string_view word = text.substr(0, end);
  // With no blank left, the whole text was the word and nothing remains.
  text = end == std::string_view::npos ? std::string_view() : trim(text.substr(end));
  return word;
}

// nlohmann::json's dump throws on invalid UTF-8 under its default error handler, so a dump that
// throws is taken as a refusal.
bool isUtf8(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Takes a step's seconds into `hold`: a finite number, 0 or more; false for anything else.
bool readSeconds(std::string_view word, double& hold) {
  // from_chars reads "nan" and "inf" as numbers and "-2" as negative, which isfinite and the 0
  // check then turn away. The stop pointer must reach the end, so "2s" fails at the "s".
  const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), hold);
  return error == std::errc() && stop == word.data() + word.size() && std::isfinite(hold) && hold >= 0;
}

// Takes a quoted phase, a JSON string, off the front of `rest` into `step`: the phase may hold
// blanks, be empty, or hold any character. The mistake's words when it is no JSON string.
std::optional<std::string> readQuotedPhase(std::string_view& rest, Step& step) {
  // rest[0] is the opening quote. A backslash skips the character after it, so an escaped quote
  // never closes the phase. A backslash at the very end steps past the size and counts as having
  // no closing quote.
  std::size_t close = 1;
  while (close < rest.size() && rest[close] != '"') close += rest[close] == '\\' ? 2 : 1;
  if (close >= rest.size()) return "the quoted phase has no closing quote";
  // Parsing with exceptions off turns bad escapes such as \x into a discarded value rather than a
  // throw, and is_string then rejects it.
  const auto phase = nlohmann::json::parse(rest.substr(0, close + 1), nullptr, false);
  if (!phase.is_string()) return "the quoted phase is not a valid JSON string";
  step.phase = phase.get<std::string>();
  rest = trim(rest.substr(close + 1));
  return std::nullopt;
}

// Takes what follows a step's seconds into `step`: an action, or a phase (quoted, bare, or "-"
// for none) and the message after it. The mistake's words when the line is no step.
std::optional<std::string> readStep(std::string_view rest, Step& step) {
  // The caller passes a trimmed `rest` that is never empty, so front() always has a character to
  // read.
  if (rest.front() == '"') {
    if (auto error = readQuotedPhase(rest, step)) return error;
  } else {
    const std::string_view word = firstWord(rest);
    // Actions take no phase, and nothing may follow them. The step kind is only changed from
    // status here.
    if (word == "!end-parent" || word == "!remove-directory") {
      if (!rest.empty()) return std::string(word) + " takes no message";
      step.kind = word == "!end-parent" ? Step::Kind::endParent : Step::Kind::removeDirectory;
      return std::nullopt;
    }
    // `word` is never empty here, since `rest` was trimmed and not empty. Any other word starting
    // with "!" is refused rather than read as a phase.
    if (word.front() == '!') return "unknown action \"" + std::string(word) + "\"";
    // "-" leaves the phase empty (nullopt), so a message can follow without a phase. A quoted ""
    // gives an empty phase instead.
    if (word != "-") {
      if (!isUtf8(word)) return "the phase is not UTF-8 text";
      step.phase = std::string(word);
    }
  }
  // After the phase, whatever is left becomes the message as it stands, inner blanks and any "#"
  // included.
  if (!rest.empty()) {
    if (!isUtf8(rest)) return "the message is not UTF-8 text";
    step.message = std::string(rest);
  }
  return std::nullopt;
}

}  // namespace

const std::vector<Scenario>& scenarios() {
  // Built once on first call. The references and pointers handed out stay valid for the rest of
  // the run. In each expectation, the boolean matches whether its description says closing is
  // allowed.
  static const std::vector<Scenario> all = {
      {"normal",
       "an update that goes through: preparing 2 s, installing 4 s, restarting 2 s, complete",
       {status(2, "preparing"), status(4, "installing"), status(2, "restarting"), status(0, "complete")},
       {},
       false,
       {{"installing", texts::installingHeading(), std::nullopt, false, "the installing texts, closing not allowed"},
        {"restarting", texts::restartingHeading(), std::nullopt, false, "the restarting texts"}}},
      {"error",
       "the installation fails with a message, is retried and completes; closing stays allowed after the error",
       {status(1.5, "preparing"), status(2, "installing"), status(3, "error", diskFull), status(2, "installing"),
        status(0, "complete")},
       {},
       false,
       {{"error", texts::attentionHeading(), diskFull, true, "the error's message, closing allowed"},
        {"installing", texts::installingHeading(), std::nullopt, true, "after an error closing stays allowed"}}},
      {"parent-gone",
       "the application being updated quits while the update is preparing",
       {status(2, "preparing"), Step{Step::Kind::endParent, 2.5, {}, {}}, status(0, "complete")},
       {},
       true,
       {{"preparing", texts::attentionHeading(), texts::fallbackDetail(), true,
         "the attention texts once the parent application is gone"}}},
      {"long-wait",
       "an update that started 601 s ago: the long-wait text, and closing allowed at once",
       {status(3, "installing"), status(0, "complete")},
       std::chrono::seconds(601),
       false,
       {{"installing", texts::installingHeading(), texts::longWaitDetail(), true,
         "the long-wait text with closing allowed"}}},
      {"unknown-phase",
       "the updater reports a phase the window does not know: it shows the preparing texts under that name",
       {status(1.5, "preparing"), status(2.5, "downloading"), status(1.5, "installing"), status(0, "complete")},
       {},
       false,
       {{"downloading", texts::preparingHeading(), texts::preparingDetail(), false,
         "an unknown phase is shown with the preparing texts and published under its own name"}}},
      {"vanishing-directory",
       "the exchange directory is removed while the program runs, then made again",
       {status(2, "installing"), Step{Step::Kind::removeDirectory, 2, {}, {}}, status(2, "restarting"),
        status(0, "complete")},
       {},
       false,
       {{"restarting", texts::restartingHeading(), std::nullopt, false,
         "the program follows a directory that comes back"}}},
  };
  return all;
}

// Exact, case-sensitive match; the first scenario with the name wins, and nullptr is returned when
// there is none.
const Scenario* findScenario(std::string_view name) {
  for (const Scenario& scenario : scenarios()) {
    if (scenario.name == name) return &scenario;
  }
  return nullptr;
}

std::variant<std::vector<Step>, TimelineError> parseTimeline(std::string_view text) {
  std::vector<Step> steps;
  // Counts every line, including blank and comment lines, so an error names the line as the file
  // shows it, starting at 1.
  int number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    std::string_view rest = trim(text.substr(0, end));
    // A last line with no newline is read too, and then the text is used up.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only a "#" that opens the line, after trimming, makes it a comment.
    if (rest.empty() || rest.front() == '#') continue;

    const std::string_view seconds = firstWord(rest);
    Step step;
    if (!readSeconds(seconds, step.hold)) {
      return TimelineError{number, "\"" + std::string(seconds) + "\" is not a number of seconds (0 or more)"};
    }
    // Seconds alone, as in "3", are no step.
    if (rest.empty()) return TimelineError{number, "a phase or an action must follow the seconds"};
    if (auto error = readStep(rest, step)) return TimelineError{number, std::move(*error)};
    steps.push_back(step);
  }
  if (steps.empty()) return TimelineError{0, "the timeline has no steps"};
  return steps;
}

std::string describe(const Step& step) {
  switch (step.kind) {
    case Step::Kind::endParent: return "end the parent application";
    case Step::Kind::removeDirectory: return "remove the exchange directory";
    case Step::Kind::status: break;
  }
  // The phase is printed as a JSON string, so "" and a missing phase look different: "" prints as
  // two quotes, and a missing one as "(no phase)".
  std::string text = step.phase ? jsonString(*step.phase) : std::string("(no phase)");
  if (step.message) text += " with message " + jsonString(*step.message);
  return text;
}

std::string jsonString(std::string_view text) {
  // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing. ensure_ascii
  // false keeps other characters as they are.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvandale::simulate

// The real program in each language it has a catalogue for, started as an updater starts it on
// a desktop set to that language (LANG alone), on Qt's offscreen platform: display.json carries
// the texts the window shows, in that language, and the updater's own message unchanged.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/catalogue.h"
#include "progress/texts.h"
#include "tests/support/languages.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace orvandale {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::TempDir;

// Path of the executable under test, fixed when the tests are built by the ORVANDALE_PROGRAM
// macro; the child is always started from it.
const std::string program = ORVANDALE_PROGRAM;

using test_support::Language;

// What the window should show, looked up here in the catalogue of `locale`.
struct Texts {
  // One field for each text the program can show; the tests compare display.json with these, not
  // with English literals, so they hold in every language.
  std::string installingHeading, installingDetail, attentionHeading, fallbackDetail, longWaitDetail;
};

// Sets the process's own locale to `locale`, reads the five texts, then puts the environment back.
// Callers get the catalogue's wording, or the untranslated text when that locale is missing.
Texts textsIn(const char* locale) {
  const char* language = ::getenv("LANGUAGE");
  // LANGUAGE is copied by value because the pointer from getenv need not stay valid after the
  // unsetenv below. It is put back only if it was set.
  const std::optional<std::string> saved = language != nullptr ? std::optional<std::string>(language) : std::nullopt;
  ::unsetenv("LANGUAGE");
  ::setenv("LC_ALL", locale, 1);
  // The catalogue is opened only once LC_ALL names the wanted locale, so the lookups that follow
  // come from that language. LANGUAGE was removed first because gettext lets it outrank LC_ALL.
  platform::openCatalogue(ORVANDALE_CATALOGUES);
  namespace texts = progress::texts;
  Texts found{texts::installingHeading(), texts::installingDetail(), texts::attentionHeading(), texts::fallbackDetail(),
              texts::longWaitDetail()};
  ::unsetenv("LC_ALL");
  if (saved) ::setenv("LANGUAGE", saved->c_str(), 1);
  // Reopened after the environment is restored, so later lookups in this process use its own
  // language again.
  platform::openCatalogue(ORVANDALE_CATALOGUES);
  return found;
}

// Builds session.json text with startedAt in Unix milliseconds, `ago` before now. For ago = 700s,
// startedAt is the current millisecond count less 700000.
std::string session(std::chrono::seconds ago, int parentPid) {
  const auto startedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
      (std::chrono::system_clock::now() - ago).time_since_epoch());
  return R"({"version":"4.2","parentPid":)" + std::to_string(parentPid) + R"(,"startedAt":)" +
         std::to_string(startedAt.count()) + "}";
}

// Runs once per entry of test_support::languages. Each test gets a fresh TempDir as the program's
// exchange directory, and start creates one child.
class LanguageTest : public ::testing::TestWithParam<Language> {
 protected:
  // The program on a desktop in the language: its locale in LANG, nothing that overrides it.
  void start(const std::string& sessionText, const std::string& status) {
    test_support::writeFile(dir / "session.json", sessionText);
    test_support::replaceFile(dir / "status.json", status);
    ChildProcess::Options options;
    // LC_ALL and LC_MESSAGES outrank LANG for messages, and gettext's LANGUAGE outranks them all.
    // Each is therefore given no value, leaving LANG alone to decide the language.
    options.environment = {{"LANG", GetParam().locale},
                           {"LANGUAGE", std::nullopt},
                           {"LC_ALL", std::nullopt},
                           {"LC_MESSAGES", std::nullopt},
                           {"QT_QPA_PLATFORM", "offscreen"}};
    child = std::make_unique<ChildProcess>(std::vector<std::string>{program, dir.path().string()}, options);
  }

  // The display.json of `phase` once the program has published it.
  nlohmann::json published(const std::string& phase) {
    // Polls every 20 ms for up to 15 s. Parsing with exceptions off turns a missing or
    // half-written file into a non-object, which only means another try.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      const nlohmann::json display =
          nlohmann::json::parse(test_support::readFile(dir / "display.json"), nullptr, false);
      // Only a display of the asked phase counts, so one left over from the previous phase is
      // passed over.
      if (display.is_object() && display.value("phase", "") == phase) return display;
      std::this_thread::sleep_for(20ms);
    }
    // On timeout the test is marked failed and null JSON is returned, so the comparison that
    // follows fails as well, without an exception.
    ADD_FAILURE() << "no display.json for " << phase;
    return {};
  }

  // Completion must end the child with status 0 within 15 s, having printed nothing on either
  // stream.
  void finish() {
    test_support::replaceFile(dir / "status.json", R"({"phase":"complete"})");
    EXPECT_EQ(child->wait(15s), 0);
    EXPECT_EQ(child->standardOutput() + child->standardError(), "");
  }

  TempDir dir;
  std::unique_ptr<ChildProcess> child;
};

TEST_P(LanguageTest, TheWindowShowsAndPublishesTheTextsOfTheDesktopsLanguage) {
  const Texts expected = textsIn(GetParam().locale);
  ASSERT_NE(expected.installingHeading, "Installing update…")
      << GetParam().locale << " is not generated on this machine: run scripts/install-deps";

  // The parent is this live test process and the session has just begun, so closing is not
  // offered. The status's message must not appear in an installing display.
  start(session(0s, ::getpid()), R"({"phase":"installing","message":"not shown"})");
  EXPECT_EQ(published("installing"), (nlohmann::json{{"phase", "installing"},
                                                     {"heading", expected.installingHeading},
                                                     {"detail", expected.installingDetail},
                                                     {"canClose", false}}));
  // An error without a message of its own shows the fallback detail, and the window may then be
  // closed.
  test_support::replaceFile(dir / "status.json", R"({"phase":"error"})");
  EXPECT_EQ(published("error"), (nlohmann::json{{"phase", "error"},
                                                {"heading", expected.attentionHeading},
                                                {"detail", expected.fallbackDetail},
                                                {"canClose", true}}));
  finish();
}

TEST_P(LanguageTest, TheLongWaitIsToldInTheLanguageAndTheUpdatersMessageIsShownAsWritten) {
  const Texts expected = textsIn(GetParam().locale);
  // Mixes three scripts and non-ASCII punctuation, so any translation or re-encoding by the locale
  // would alter it.
  const std::string message = "Disk full: free 2 GB and try again. — Datenträger voll. — ディスクがいっぱいです。";

  // Started 700 s ago, its parent application already gone.
  start(session(700s, 0), R"({"phase":"installing"})");
  // Past the long wait the installing detail becomes the long-wait text, and closing is allowed
  // though the phase is unchanged.
  EXPECT_EQ(published("installing"), (nlohmann::json{{"phase", "installing"},
                                                     {"heading", expected.installingHeading},
                                                     {"detail", expected.longWaitDetail},
                                                     {"canClose", true}}));
  // By default dump() writes non-ASCII characters as raw UTF-8, so status.json holds the message
  // exactly as written.
  test_support::replaceFile(dir / "status.json", nlohmann::json{{"phase", "preparing"}, {"message", message}}.dump());
  EXPECT_EQ(
      published("preparing"),
      (nlohmann::json{
          {"phase", "preparing"}, {"heading", expected.attentionHeading}, {"detail", message}, {"canClose", true}}));
  finish();
}

// Each language's name becomes the test-name suffix, so googletest needs it to hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageTest, ::testing::ValuesIn(test_support::languages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvandale

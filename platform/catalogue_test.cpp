// The catalogues as the program reads them, compiled by the build: which language an environment
// gives, and that every catalogue translates every text of the template whole.

#include "platform/catalogue.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "progress/texts.h"
#include "tests/support/languages.h"

namespace orvandale::platform {
namespace {

// Both paths come from macros the build defines: the compiled catalogues that use() opens, and the
// po sources whose LINGUAS and template the tests read directly.
const std::filesystem::path catalogues = ORVANDALE_CATALOGUES;
const std::filesystem::path po = ORVANDALE_PO;

// Reads the file in binary mode, so bytes come back unchanged; a file that cannot be opened gives
// an empty string, not an error, and the size assertions of the completeness test then fail.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The languages of po/LINGUAS.
std::vector<std::string> languages() {
  std::vector<std::string> found;
  std::istringstream lines(readAll(po / "LINGUAS"));
  // Blank lines and lines beginning with '#' are skipped; every other line is taken whole as one
  // language name.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') found.push_back(line);
  }
  return found;
}

// Every msgid of the template, unescaped (the header's empty one left out).
std::vector<std::string> sourceTexts() {
  std::vector<std::string> texts;
  std::istringstream lines(readAll(po / "orvandale-update-progress.pot"));
  std::string current;
  bool inMsgid = false;
  // Drops the first and last character (the quotes) and resolves backslash escapes: \n becomes a
  // newline and any other escaped character stands for itself, so "a\"b" gives a"b; a backslash
  // right before the closing quote is kept as it is.
  auto unquote = [](const std::string& quoted) {
    std::string text;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
      if (quoted[i] == '\\' && i + 2 < quoted.size()) {
        ++i;
        text += quoted[i] == 'n' ? '\n' : quoted[i];
      } else {
        text += quoted[i];
      }
    }
    return text;
  };
  // A msgid line starts a text, following lines that begin with a quote continue it (the
  // multi-line form that starts with msgid ""), and the first other line, such as msgstr, ends it;
  // a text is pushed only when such a line ends it, and the header's empty msgid is dropped there.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("msgid ", 0) == 0) {
      inMsgid = true;
      current = unquote(line.substr(6));
    } else if (inMsgid && !line.empty() && line[0] == '"') {
      current += unquote(line);
    } else if (inMsgid) {
      inMsgid = false;
      if (!current.empty()) texts.push_back(current);
    }
  }
  return texts;
}

// A multiset of {name} placeholders in lowercase letters, so both which placeholders appear and
// how often each appears must match; order is not compared, which lets a translation move them.
std::multiset<std::string> placeholders(const std::string& text) {
  std::multiset<std::string> found;
  const std::regex placeholder(R"(\{[a-z]+\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

// The environment of one case: the locale variables it gives, every other one unset.
struct Environment {
  // A null member means the variable is unset, not set to an empty string.
  const char* language = nullptr;
  const char* all = nullptr;
  const char* messages = nullptr;
  const char* lang = nullptr;
};

// Every one of the four variables is set or unset on each call, so nothing from an earlier case or
// from the shell running the tests carries into the next; the catalogue is opened only after the
// variables are in place.
void use(const Environment& environment) {
  const std::pair<const char*, const char*> variables[] = {
      {"LANGUAGE", environment.language},
      {"LC_ALL", environment.all},
      {"LC_MESSAGES", environment.messages},
      {"LANG", environment.lang},
  };
  for (const auto& [name, value] : variables) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  openCatalogue(catalogues);
}

class CatalogueTest : public ::testing::Test {
 protected:
  // Each test leaves the process as the tests run: English.
  void TearDown() override { use({.language = "en", .lang = "C.UTF-8"}); }
};

TEST_F(CatalogueTest, TheLanguageIsChosenAsEveryDesktopProgramChoosesIt) {
  const char* german = "Aktualisierung wird installiert…";
  const char* french = "Installation de la mise à jour…";
  const char* english = "Installing update…";
  // The cases trace the precedence: LANGUAGE is a colon-separated list whose first language with a
  // catalogue wins (eo has none, so fr), then LC_ALL, LC_MESSAGES and LANG; a region without a
  // catalogue falls back to its language (de_AT to de), while pt_BR and zh_TW have their own; C
  // and POSIX, LANGUAGE under C, and a language or locale without a catalogue give English.
  const struct {
    const char* name;
    Environment environment;
    const char* installingHeading;
  } cases[] = {
      {"LANG alone", {.lang = "de_DE.UTF-8"}, german},
      {"LANGUAGE before LANG", {.language = "fr", .lang = "de_DE.UTF-8"}, french},
      {"LANGUAGE's first language with a catalogue", {.language = "eo:fr:de", .lang = "en_US.UTF-8"}, french},
      {"LC_ALL before LANG", {.all = "fr_FR.UTF-8", .lang = "de_DE.UTF-8"}, french},
      {"LC_MESSAGES before LANG", {.messages = "fr_FR.UTF-8", .lang = "de_DE.UTF-8"}, french},
      {"a region falls back to its language", {.lang = "de_AT.UTF-8"}, german},
      {"Portugal's Portuguese is the language's catalogue", {.lang = "pt_PT.UTF-8"}, "A instalar a atualização…"},
      {"Brazil's Portuguese has its own", {.lang = "pt_BR.UTF-8"}, "Instalando a atualização…"},
      {"Taiwan's Chinese has its own", {.lang = "zh_TW.UTF-8"}, "正在安裝更新…"},
      {"the C locale", {.lang = "C"}, english},
      {"the POSIX locale", {.lang = "POSIX"}, english},
      {"LANGUAGE is not read in the C locale", {.language = "de", .lang = "C"}, english},
      {"a language without a catalogue", {.lang = "en_US.UTF-8"}, english},
      {"LANGUAGE without a catalogue", {.language = "eo", .lang = "de_DE.UTF-8"}, english},
      {"a locale this machine does not have", {.lang = "xx_YY.UTF-8"}, english},
      {"nothing set", {}, english},
  };
  // All cases share one process and run in order; since use() resets all four variables, each case
  // depends only on its own environment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use(c.environment);
    EXPECT_STREQ(progress::texts::installingHeading(), c.installingHeading);
  }
}

TEST_F(CatalogueTest, EveryCatalogueTranslatesEveryTextWhole) {
  const std::vector<std::string> texts = sourceTexts();
  // Lower bounds rather than exact counts: an unreadable or misparsed template, or an empty
  // LINGUAS, fails here instead of passing through an empty loop.
  ASSERT_GE(texts.size(), 15u) << "the template lists the program's texts";
  const std::vector<std::string> all = languages();
  ASSERT_GE(all.size(), 18u);
  for (const std::string& language : all) {
    SCOPED_TRACE(language);
    // LANGUAGE selects each catalogue in turn; LANG names English, which has no catalogue, so any
    // English that comes back is the untranslated source text.
    use({.language = language.c_str(), .lang = "en_US.UTF-8"});
    for (const std::string& english : texts) {
      SCOPED_TRACE(english);
      const std::string translated = translate(english.c_str());
      ASSERT_FALSE(translated.empty());
      // The direction msgid is the one text that may come back unchanged, and it may only become
      // default:LTR or default:RTL.
      if (english == "default:LTR") {
        EXPECT_TRUE(translated == "default:LTR" || translated == "default:RTL") << translated;
        continue;
      }
      EXPECT_NE(translated, english) << "left in English";
      // Each placeholder of the English must appear in the translation as many times, and no other
      // may be added, or the values would not all be filled in.
      EXPECT_EQ(placeholders(translated), placeholders(english)) << translated;
      if (english.find("Orvandale") != std::string::npos) {
        EXPECT_NE(translated.find("Orvandale"), std::string::npos) << "the name stays as it is: " << translated;
      }
      // Three ASCII full stops are refused wherever they appear; the ellipsis is the single
      // character.
      EXPECT_EQ(translated.find("..."), std::string::npos) << "three full stops for an ellipsis: " << translated;
      // The ellipsis is three bytes in UTF-8, so comparing the last three bytes tells whether the
      // English ends with it, and then the translation must too.
      const bool ends = english.size() >= 3 && english.compare(english.size() - 3, 3, "…") == 0;
      if (ends) {
        EXPECT_TRUE(translated.size() >= 3 && translated.compare(translated.size() - 3, 3, "…") == 0) << translated;
      }
    }
  }
}

// The first letter of `text` that is not in a placeholder: whether it is one of a script
// written from right to left (Hebrew, Arabic and their presentation forms), or the
// right-to-left mark.
std::optional<bool> firstLetterIsRightToLeft(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A placeholder is skipped whole, since its name is in Latin letters; an unclosed brace gives
    // no answer.
    if (byte == '{') {
      at = text.find('}', at);
      if (at == std::string::npos) return std::nullopt;
      ++at;
      continue;
    }
    // The UTF-8 sequence length comes from the lead byte: below 0x80 one byte, below 0xe0 two,
    // below 0xf0 three, otherwise four.
    const int length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    // The lead byte keeps its low 7 − length bits (0x1f, 0x0f, 0x07); each continuation byte adds
    // six more. For U+05E9, bytes D7 A9: 0xD7 & 0x1f = 0x17, then 0x17 << 6 | 0x29 = 0x5E9.
    char32_t code = length == 1 ? byte : byte & (0x3f >> (length - 1));
    for (int i = 1; i < length && at + i < text.size(); ++i) code = code << 6 | (text[at + i] & 0x3f);
    at += length;
    // The right-to-left mark is not a letter but decides the direction all the same.
    if (code == 0x200f) return true;
    const bool rightToLeft =
        (code >= 0x0590 && code <= 0x08ff) || (code >= 0xfb1d && code <= 0xfdff) || (code >= 0xfe70 && code <= 0xfeff);
    // Any other code point counts as a left-to-right letter if it is an ASCII letter or lies at
    // U+00C0 or above; digits, spaces and ASCII punctuation are passed over, and the first letter
    // found decides.
    const bool letter = rightToLeft || (code < 0x80 ? std::isalpha(static_cast<int>(code)) != 0 : code >= 0xc0);
    if (letter) return rightToLeft;
  }
  // An empty text or one without letters outside its placeholders gives no answer, which the test
  // below treats as a failure since it expects true.
  return std::nullopt;
}

TEST_F(CatalogueTest, ArabicHebrewPersianAndUrduAreWrittenFromRightToLeft) {
  const std::vector<std::string> texts = sourceTexts();
  for (const std::string& language : languages()) {
    SCOPED_TRACE(language);
    use({.language = language.c_str(), .lang = "en_US.UTF-8"});
    // The language must be in the tests' own table, which says whether it is written from right to
    // left.
    const auto* known = std::find_if(std::begin(test_support::languages), std::end(test_support::languages),
                                     [&language](const test_support::Language& l) { return language == l.name; });
    ASSERT_NE(known, std::end(test_support::languages)) << "the tests' table of languages lacks it";
    const bool rightToLeftLanguage = known->rightToLeft;
    // The program's own answer for the open catalogue must agree with the table.
    EXPECT_EQ(rightToLeft(), rightToLeftLanguage);
    if (!rightToLeftLanguage) continue;
    // A paragraph takes the direction of its first letter: one that began with a name in Latin
    // letters would read from the left, against the window.
    for (const std::string& english : texts) {
      if (english == "default:LTR") continue;
      const std::string translated = translate(english.c_str());
      // nullopt is not equal to true, so a translation with no letter outside its placeholders
      // fails as well.
      EXPECT_EQ(firstLetterIsRightToLeft(translated), true) << translated;
    }
  }
  // After the loop the C locale must read as left to right again.
  use({.lang = "C"});
  EXPECT_FALSE(rightToLeft());
}

TEST_F(CatalogueTest, PlaceholdersTakeTheirValuesOnce) {
  use({.lang = "C"});
  EXPECT_EQ(progress::texts::windowTitle("4.2"), "Updating Orvandale to 4.2");
  EXPECT_EQ(progress::texts::windowTitle(""), "Updating Orvandale to ");
  // A value that looks like a placeholder is inserted as it is and not expanded again:
  // substitution happens once.
  EXPECT_EQ(progress::texts::windowTitle("{version} {minutes}"), "Updating Orvandale to {version} {minutes}");
  EXPECT_EQ(progress::texts::elapsedLine(1, 5), "Elapsed: 1m 5s");
  // A translation places the values where its language puts them.
  use({.lang = "de_DE.UTF-8"});
  EXPECT_EQ(progress::texts::windowTitle("4.2"), "Orvandale wird auf 4.2 aktualisiert");
  // Sixty minutes stay minutes; no hours are carried.
  EXPECT_EQ(progress::texts::elapsedLine(60, 0), "Verstrichene Zeit: 60 min 0 s");
  use({.lang = "ja_JP.UTF-8"});
  EXPECT_EQ(progress::texts::elapsedLine(1, 5), "経過時間: 1分5秒");
}

// A desktop in each language, by its locale alone: the elapsed line in the abbreviations that
// language's own desktop uses, with the values where it puts them and its own digits only where
// its desktop writes them.
TEST_F(CatalogueTest, TheElapsedLineIsWrittenAsEachLanguageAbbreviatesTime) {
  // Each case sets LANG alone, so the catalogue and the time abbreviations follow from the locale
  // by itself.
  const struct {
    const char* locale;
    const char* elapsed;  // 12 minutes and 5 seconds
  } cases[] = {
      {"bg_BG.UTF-8", "Изминало време: 12 мин. 5 сек."},
      {"ca_ES.UTF-8", "Temps transcorregut: 12 min 5 s"},
      {"cs_CZ.UTF-8", "Uplynulo: 12 min 5 s"},
      {"da_DK.UTF-8", "Forløbet tid: 12 min. 5 sek."},
      {"el_GR.UTF-8", "Χρόνος που πέρασε: 12 λεπ. 5 δευτ."},
      {"fi_FI.UTF-8", "Kulunut aika: 12 min 5 s"},
      {"hr_HR.UTF-8", "Proteklo vrijeme: 12 min 5 s"},
      {"hu_HU.UTF-8", "Eltelt idő: 12 perc 5 mp"},
      {"id_ID.UTF-8", "Waktu berlalu: 12 mnt 5 dtk"},
      {"lt_LT.UTF-8", "Praėjo: 12 min. 5 sek."},
      {"nb_NO.UTF-8", "Tid brukt: 12 min 5 s"},
      {"ro_RO.UTF-8", "Timp scurs: 12 min 5 s"},
      {"sk_SK.UTF-8", "Uplynulo: 12 min 5 s"},
      {"sl_SI.UTF-8", "Pretečeni čas: 12 min 5 s"},
      {"sr_RS.UTF-8", "Протекло време: 12 мин 5 с"},
      {"vi_VN.UTF-8", "Đã trôi qua: 12 phút 5 giây"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    use({.lang = c.locale});
    EXPECT_EQ(progress::texts::elapsedLine(12, 5), c.elapsed);
  }
}

TEST_F(CatalogueTest, CountsAreWrittenInTheDigitsTheLanguagesDesktopWrites) {
  // Persian writes its own digits whether it is chosen through LANG, LANGUAGE or LANGUAGE with a
  // region (fa_AF); Hindi, Bengali, Urdu and Arabic keep ASCII digits, as their cases expect.
  const struct {
    Environment environment;
    const char* elapsed;  // 10 min 5 s
  } cases[] = {
      {{.lang = "fa_IR.UTF-8"}, "زمان سپری‌شده: ۱۰ دقیقه و ۵ ثانیه"},
      {{.language = "fa", .lang = "en_US.UTF-8"}, "زمان سپری‌شده: ۱۰ دقیقه و ۵ ثانیه"},
      {{.language = "fa_AF", .lang = "en_US.UTF-8"}, "زمان سپری‌شده: ۱۰ دقیقه و ۵ ثانیه"},
      {{.lang = "hi_IN.UTF-8"}, "बीता समय: 10 मि॰ 5 से॰"},
      {{.lang = "bn_BD.UTF-8"}, "অতিবাহিত সময়: 10 মিঃ 5 সেঃ"},
      {{.lang = "ur_PK.UTF-8"}, "گزرا وقت: 10 منٹ 5 سیکنڈ"},
      {{.lang = "ar_EG.UTF-8"}, "المدة المنقضية: 10 د 5 ث"},
      {{.lang = "C"}, "Elapsed: 10m 5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    use(c.environment);
    EXPECT_EQ(progress::texts::elapsedLine(10, 5), c.elapsed);
  }
  // The version is the updater's own text and is shown as it is written.
  use({.lang = "fa_IR.UTF-8"});
  // Even under Persian the version keeps its ASCII digits, since it is inserted as given.
  EXPECT_EQ(progress::texts::windowTitle("4.2"), "در حال به‌روزرسانی Orvandale به 4.2");
}

TEST(CatalogueDirectoryTest, IsTheInstallPrefixsShareLocaleOrTheBuildTreesLocale) {
  // The pid in the name keeps concurrent runs of the test apart.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("catalogue-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "opt" / "bin");
  std::filesystem::create_directories(root / "opt" / "share" / "locale");
  std::filesystem::create_directories(root / "build");
  // The program files only need to exist; each gets one newline.
  for (const char* program : {"opt/bin/OrvandaleUpdateProgress", "build/OrvandaleUpdateProgress"}) {
    std::ofstream(root / program).put('\n');
  }
  // A program in a bin directory finds share/locale beside that bin; one in the build tree finds
  // locale in its own directory.
  EXPECT_EQ(catalogueDirectory(root / "opt" / "bin" / "OrvandaleUpdateProgress"), root / "opt" / "share" / "locale");
  EXPECT_EQ(catalogueDirectory(root / "build" / "OrvandaleUpdateProgress"), root / "build" / "locale");
  // The link's own parent has no share/locale, so the expected result shows that the link is
  // followed to the real bin directory.
  std::filesystem::create_directory_symlink(root / "opt" / "bin", root / "link");
  EXPECT_EQ(catalogueDirectory(root / "link" / "OrvandaleUpdateProgress"), root / "opt" / "share" / "locale")
      << "a link to the program finds the program's own catalogues";
  // EXPECT failures do not return early, so the directory is removed even when a check fails.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvandale::platform

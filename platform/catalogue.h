#pragma once

// The user's language. The program's own texts are written in English in the code and looked up
// in the catalogue of the user's language (gettext), chosen as every desktop program chooses it:
// LANGUAGE (a colon-separated list, the first language with a catalogue wins) unless the locale
// is C or POSIX, then LC_ALL, LC_MESSAGES and LANG; a region falls back to its language (de_AT to
// de). English is every text's own form and stands where no catalogue has it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace orvandale::platform {

/// The catalogues' name: <catalogues>/<language>/LC_MESSAGES/orvandale-update-progress.mo.
inline constexpr const char* textDomain = "orvandale-update-progress";

/// The catalogues of the program installed as `executable`: <prefix>/share/locale for a program
/// in <prefix>/bin, whatever the prefix, or the build tree's locale folder beside it.
std::filesystem::path catalogueDirectory(const std::filesystem::path& executable);

/// Takes the user's locale from the environment and reads the program's texts from the
/// catalogues in `catalogues` from now on. Called again after the environment changed, it
/// follows the new language.
void openCatalogue(const std::filesystem::path& catalogues);

/// `english` in the user's language, UTF-8; `english` itself where no catalogue translates it.
const char* translate(const char* english);

/// `english` translated, with each "{name}" of `values` replaced by its value, in one pass (a
/// value is never searched for further names).
std::string translate(const char* english, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

/// The language of the catalogue the texts come from, as gettext names it ("fa", "pt_BR"), or
/// empty where no catalogue is used (English).
std::string language();

/// `value` written in the digits the user's language's desktop writes counts with: Persian's
/// own (۰ to ۹) in Persian, as GNOME's Persian translation writes its clock and its counts;
/// 0 to 9 in every other language, Hindi, Bengali, Thai and Urdu included, as theirs do.
std::string number(std::int64_t value);

/// Whether the user's language is written from right to left: its catalogue says so.
bool rightToLeft();

}  // namespace orvandale::platform

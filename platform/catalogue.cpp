#include "platform/catalogue.h"

#include <libintl.h>

#include <clocale>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace orvandale::platform {

std::filesystem::path catalogueDirectory(const std::filesystem::path& executable) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical(executable, error);
  const std::filesystem::path folder = (error ? executable : program).parent_path();
  std::filesystem::path installed = folder.parent_path() / "share" / "locale";
  if (std::filesystem::is_directory(installed, error)) return installed;
  return folder / "locale";
}

namespace {

// The language the open catalogue's header names ("Language: fa"), read once as it is opened:
// the elapsed line asks for it at every poll.
std::string& catalogueLanguage() {
  static std::string language;
  return language;
}

std::string headerLanguage() {
  // gettext gives a catalogue's header as the translation of the empty text.
  const std::string_view header = ::dgettext(textDomain, "");
  constexpr std::string_view field = "\nLanguage: ";
  const std::size_t at = header.find(field);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = header.substr(at + field.size());
  return std::string(rest.substr(0, rest.find('\n')));
}

}  // namespace

void openCatalogue(const std::filesystem::path& catalogues) {
  // Only the language of messages: numbers, dates and character classes stay as they are. A
  // locale that is not there (not generated on this machine) leaves the C locale: English.
  if (std::setlocale(LC_MESSAGES, "") == nullptr) std::setlocale(LC_MESSAGES, "C");
  ::bindtextdomain(textDomain, catalogues.c_str());
  // The texts go to the window as UTF-8 whatever the locale's own character set.
  ::bind_textdomain_codeset(textDomain, "UTF-8");
  catalogueLanguage() = headerLanguage();
}

const char* translate(const char* english) { return ::dgettext(textDomain, english); }

std::string translate(const char* english,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  const std::string_view text = translate(english);
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    if (text[at] == '{') {
      for (const auto& [name, value] : values) {
        if (text.substr(at + 1, name.size()) == name && text.substr(at + 1 + name.size(), 1) == "}") {
          result += value;
          at += name.size() + 2;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) result += text[at++];
  }
  return result;
}

std::string language() { return catalogueLanguage(); }

std::string number(std::int64_t value) {
  std::string written = std::to_string(value);
  // Which languages write their own digits is a fact about their desktops, not something a
  // translation could say in a text of ours; GNOME's Persian catalogues write "%Id" and "%OH",
  // which glibc turns into Persian digits, while its Hindi, Bengali, Thai and Urdu ones keep
  // "%d". Only the language matters, not its region (fa_AF writes them too).
  const std::string& language = catalogueLanguage();
  if (language != "fa" && !language.starts_with("fa_")) return written;
  std::string persian;
  for (char c : written) {
    if (c >= '0' && c <= '9') {
      // U+06F0 EXTENDED ARABIC-INDIC DIGIT ZERO and the nine after it, in UTF-8.
      const unsigned code = 0x06f0 + static_cast<unsigned>(c - '0');
      persian += static_cast<char>(0xc0 | (code >> 6));
      persian += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      persian += c;
    }
  }
  return persian;
}

// A catalogue says its language's direction as translators say it for GTK.
bool rightToLeft() {
  // TRANSLATORS: "default:RTL" for a language written from right to left, which mirrors the
  // window; "default:LTR" otherwise. Nothing else.
  return std::strcmp(translate("default:LTR"), "default:RTL") == 0;
}

}  // namespace orvandale::platform

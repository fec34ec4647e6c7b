#include "platform/catalogue.h"

#include <libintl.h>

#include <clocale>
#include <cstring>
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

void openCatalogue(const std::filesystem::path& catalogues) {
  // Only the language of messages: numbers, dates and character classes stay as they are. A
  // locale that is not there (not generated on this machine) leaves the C locale: English.
  if (std::setlocale(LC_MESSAGES, "") == nullptr) std::setlocale(LC_MESSAGES, "C");
  ::bindtextdomain(textDomain, catalogues.c_str());
  // The texts go to the window as UTF-8 whatever the locale's own character set.
  ::bind_textdomain_codeset(textDomain, "UTF-8");
}

const char* translate(const char* english) { return ::dgettext(textDomain, english); }

std::string translate(const char* english, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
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

// A catalogue says its language's direction as translators say it for GTK.
bool rightToLeft() {
  // TRANSLATORS: "default:RTL" for a language written from right to left, which mirrors the
  // window; "default:LTR" otherwise. Nothing else.
  return std::strcmp(translate("default:LTR"), "default:RTL") == 0;
}

}  // namespace orvandale::platform

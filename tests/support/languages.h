#pragma once

#include <ostream>

namespace orvandale::test_support {

/// A language of po/LINGUAS and the locale of a desktop in it, which scripts/install-deps
/// generates; whether it is written from right to left, which mirrors the window.
struct Language {
  const char* name;
  const char* locale;
  bool rightToLeft = false;
};

inline void PrintTo(const Language& language, std::ostream* out) { *out << language.locale; }

inline constexpr Language languages[] = {
    {"ar", "ar_EG.UTF-8", true}, {"bn", "bn_BD.UTF-8"}, {"de", "de_DE.UTF-8"}, {"es", "es_ES.UTF-8"},
    {"fa", "fa_IR.UTF-8", true}, {"fr", "fr_FR.UTF-8"}, {"he", "he_IL.UTF-8", true}, {"hi", "hi_IN.UTF-8"},
    {"it", "it_IT.UTF-8"}, {"ja", "ja_JP.UTF-8"}, {"ko", "ko_KR.UTF-8"},
    {"nl", "nl_NL.UTF-8"}, {"pl", "pl_PL.UTF-8"}, {"pt", "pt_PT.UTF-8"}, {"pt_BR", "pt_BR.UTF-8"},
    {"ru", "ru_RU.UTF-8"}, {"sv", "sv_SE.UTF-8"}, {"th", "th_TH.UTF-8"}, {"tr", "tr_TR.UTF-8"},
    {"uk", "uk_UA.UTF-8"}, {"ur", "ur_PK.UTF-8", true}, {"zh_CN", "zh_CN.UTF-8"}, {"zh_TW", "zh_TW.UTF-8"},
};

}  // namespace orvandale::test_support

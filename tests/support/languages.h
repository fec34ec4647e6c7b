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
    {"ar", "ar_EG.UTF-8", true}, {"bg", "bg_BG.UTF-8"},       {"bn", "bn_BD.UTF-8"},    {"ca", "ca_ES.UTF-8"},
    {"cs", "cs_CZ.UTF-8"},       {"da", "da_DK.UTF-8"},       {"de", "de_DE.UTF-8"},    {"el", "el_GR.UTF-8"},
    {"es", "es_ES.UTF-8"},       {"fa", "fa_IR.UTF-8", true}, {"fi", "fi_FI.UTF-8"},    {"fr", "fr_FR.UTF-8"},
    {"he", "he_IL.UTF-8", true}, {"hi", "hi_IN.UTF-8"},       {"hr", "hr_HR.UTF-8"},    {"hu", "hu_HU.UTF-8"},
    {"id", "id_ID.UTF-8"},       {"it", "it_IT.UTF-8"},       {"ja", "ja_JP.UTF-8"},    {"ko", "ko_KR.UTF-8"},
    {"lt", "lt_LT.UTF-8"},       {"nb", "nb_NO.UTF-8"},       {"nl", "nl_NL.UTF-8"},    {"pl", "pl_PL.UTF-8"},
    {"pt", "pt_PT.UTF-8"},       {"pt_BR", "pt_BR.UTF-8"},    {"ro", "ro_RO.UTF-8"},    {"ru", "ru_RU.UTF-8"},
    {"sk", "sk_SK.UTF-8"},       {"sl", "sl_SI.UTF-8"},       {"sr", "sr_RS.UTF-8"},    {"sv", "sv_SE.UTF-8"},
    {"th", "th_TH.UTF-8"},       {"tr", "tr_TR.UTF-8"},       {"uk", "uk_UA.UTF-8"},    {"ur", "ur_PK.UTF-8", true},
    {"vi", "vi_VN.UTF-8"},       {"zh_CN", "zh_CN.UTF-8"},    {"zh_TW", "zh_TW.UTF-8"},
};

}  // namespace orvandale::test_support

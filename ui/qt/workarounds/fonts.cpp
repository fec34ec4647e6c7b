#include "ui/qt/workarounds/fonts.h"

#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

#include "platform/catalogue.h"

namespace orvandale::ui::qt::fonts {

namespace {

// fontconfig's best font for `pattern` (substituted as for any lookup), or null.
FcPattern* bestFont(FcPattern* pattern) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  return FcFontMatch(nullptr, pattern, &result);
}

// The letters of a language as fontconfig knows them, at most `most` of them.
QString lettersOf(const FcCharSet* letters, int most) {
  QString text;
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 page = FcCharSetFirstPage(letters, map, &next); page != FC_CHARSET_DONE && text.size() < most;
       page = FcCharSetNextPage(letters, map, &next)) {
    for (int word = 0; word < FC_CHARSET_MAP_SIZE; ++word) {
      for (int bit = 0; bit < 32; ++bit) {
        const char32_t letter = page + static_cast<FcChar32>(word * 32 + bit);
        if ((map[word] & (1u << bit)) != 0) text.append(QString::fromUcs4(&letter, 1));
      }
    }
  }
  return text.left(most);
}

}  // namespace

// Starts reading the font configuration (fontconfig's files and caches, a tenth of the
// instructions of a start on a desktop with its fonts) on a thread of its own, while the main
// thread makes the application object and connects to the display, so that the font lookups of
// the first layout find it read. fontconfig keeps the configuration read first and drops one
// read at the same time, so Qt's own reading is never harmed: at worst it reads too. Started
// only once the program has made its last change to its environment: fontconfig reads the
// environment on that thread, and setenv must not run beside a getenv.
void startReadingConfiguration() {
  try {
    std::thread([] { FcInit(); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: Qt reads the configuration itself, as it always does.
  }
}

// Where the desktop's font has some letters of the user's language but not all (DejaVu Sans,
// Debian's default, has Urdu's ٹ and ڈ but not its ہ and ے), Qt takes only the missing letters
// from another font, and the joined letters of a word come apart between two fonts. The
// window's texts are then drawn in the font fontconfig finds for the whole language, as GTK
// draws a paragraph in its language's font, with the desktop's font behind it for what that
// one lacks. Whether Qt would mix fonts is asked of Qt itself, by laying out the language's
// letters: which font Qt takes for a script is its own choice, not fontconfig's first match.
void preferAFontOfTheWholeLanguage() {
  const std::string language = platform::language();
  if (language.empty()) return;
  const FcChar8* lang = reinterpret_cast<const FcChar8*>(language.c_str());
  const FcCharSet* letters = FcLangGetCharSet(lang);
  if (letters == nullptr) return;  // a language fontconfig knows nothing of
  // Only where letters join, in the Arabic script: elsewhere a letter from another font stands
  // apart as letters do anyway, and the check, which lays text out before the window does and
  // so reads the fonts before their reading on a thread of its own is done, would only delay the
  // start (by tens of milliseconds on a desktop with every Noto font).
  if (!FcCharSetHasChar(letters, 0x0627)) return;  // ARABIC LETTER ALEF
  QFont font = QGuiApplication::font();
  // A few hundred letters tell; a Chinese set of thousands would only slow the start.
  QTextLayout sample(lettersOf(letters, 256), font);
  sample.beginLayout();
  sample.createLine();
  sample.endLayout();
  QSet<QString> families;
  for (const QGlyphRun& run : sample.glyphRuns()) families.insert(run.rawFont().familyName());
  if (families.size() < 2) return;

  FcPattern* pattern = FcPatternCreate();
  FcLangSet* wanted = FcLangSetCreate();
  FcLangSetAdd(wanted, lang);
  FcPatternAddLangSet(pattern, FC_LANG, wanted);
  FcLangSetDestroy(wanted);
  FcPattern* whole = bestFont(pattern);
  FcPatternDestroy(pattern);
  if (whole == nullptr) return;
  FcChar8* wholeFamily = nullptr;
  FcCharSet* wholeLetters = nullptr;
  if (FcPatternGetString(whole, FC_FAMILY, 0, &wholeFamily) == FcResultMatch &&
      FcPatternGetCharSet(whole, FC_CHARSET, 0, &wholeLetters) == FcResultMatch &&
      FcCharSetSubtractCount(letters, wholeLetters) == 0) {
    font.setFamilies({QString::fromUtf8(reinterpret_cast<const char*>(wholeFamily)), font.family()});
    QGuiApplication::setFont(font);
  }
  FcPatternDestroy(whole);
}

}  // namespace orvandale::ui::qt::fonts

// The status window in each language it has a catalogue for, at its real width, on the offscreen
// platform: every translated text fits (the heading on one line, each detail whole within the
// three lines the detail shows), and a language written from right to left mirrors the window.
// Run with the fonts scripts/install-deps installs, and once more with every font the machine
// has (--machine-fonts), as a desktop has them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGlyphRun>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/catalogue.h"
#include "progress/texts.h"
#include "tests/support/languages.h"
#include "tests/support/qt_status_window.h"
#include "ui/qt/contrast.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_views.h"

namespace orvandale::ui::qt {
namespace {

namespace texts = progress::texts;

constexpr int margin = 28;
constexpr int windowWidth = 500;

using orvandale::test_support::Language;

// Every language with a catalogue, and English, which has none.
std::vector<Language> languagesAndEnglish() {
  std::vector<Language> all(std::begin(orvandale::test_support::languages),
                            std::end(orvandale::test_support::languages));
  all.push_back({"English", "C.UTF-8"});
  return all;
}

// The window as the launch builds it, in the language of the locale, shown.
class LanguageFitTest : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    ::unsetenv("LANGUAGE");
    ::setenv("LC_ALL", GetParam().locale, 1);
    platform::openCatalogue(ORVANDALE_CATALOGUES);
    application = std::make_unique<QtApplication>("fit_tests");
    built = test_support::buildStatusWindow(*application, texts::preparingHeading(), texts::preparingDetail());
    built.window->setTitle(texts::windowTitle("4.2.0"));
    built.elapsed->setText(texts::elapsedLine(59, 59));
    built.window->makeKeyAndOrderFront();
    settle();
  }
  void TearDown() override {
    built = {};
    application.reset();
    ::unsetenv("LC_ALL");
    ::setenv("LANGUAGE", "en", 1);
    platform::openCatalogue(ORVANDALE_CATALOGUES);
  }

  void settle() {
    settleLayouts(built.widget());
    QCoreApplication::processEvents();
    settleLayouts(built.widget());
  }
  static ElidingLabel* label(const std::shared_ptr<Label>& view) { return dynamic_cast<QtLabel&>(*view).label(); }
  // Where `widget` stands in the window.
  QRect placed(const QWidget* widget) const {
    return QRect(widget->mapTo(built.widget(), QPoint(0, 0)), widget->size());
  }

  std::unique_ptr<QtApplication> application;
  test_support::StatusWindow built;
};

TEST_P(LanguageFitTest, EveryHeadingStaysOnOneLineAndEveryDetailIsShownWhole) {
  const char* headings[] = {texts::preparingHeading(), texts::installingHeading(), texts::restartingHeading(),
                            texts::attentionHeading()};
  for (const char* heading : headings) {
    SCOPED_TRACE(heading);
    built.heading->setText(heading);
    settle();
    ElidingLabel* shown = label(built.heading);
    EXPECT_GE(shown->width(), shown->sizeHint().width()) << "the heading is cut";
    const QRect where = placed(shown);
    EXPECT_GE(where.left(), margin);
    EXPECT_LE(where.right() + 1, windowWidth - margin) << "the heading runs past the column";
  }

  const char* details[] = {texts::preparingDetail(), texts::installingDetail(), texts::restartingDetail(),
                           texts::fallbackDetail(), texts::longWaitDetail()};
  for (const char* detail : details) {
    SCOPED_TRACE(detail);
    built.detail->setText(detail);
    settle();
    ElidingLabel* shown = label(built.detail);
    ASSERT_EQ(shown->width(), windowWidth - 2 * margin);
    const QList<ElidingLabel::ShownLine> lines = shown->shownLineDetails(shown->width());
    EXPECT_LE(lines.size(), 3);
    for (const ElidingLabel::ShownLine& line : lines) EXPECT_FALSE(line.elided) << "cut: " << line.text.toStdString();
    // The window gives the label the height of all its lines: none is drawn outside it.
    EXPECT_GE(shown->height(), lines.size() * shown->lineHeight()) << "a line falls below the label";
    EXPECT_LE(placed(shown).bottom(), placed(label(built.elapsed)).top()) << "the detail runs into the elapsed line";
  }

  ElidingLabel* elapsed = label(built.elapsed);
  EXPECT_GE(elapsed->width(), elapsed->sizeHint().width());
  EXPECT_LE(placed(elapsed).right() + 1, windowWidth - margin);
}

// Whether Qt draws every character of `text` in `font` with a glyph of one of the fonts it
// finds, falling back from font to font as it does for a label, rather than with a font's
// empty box (glyph 0).
bool drawnWithoutBoxes(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (quint32 glyph : run.glyphIndexes()) {
      if (glyph == 0) return false;
    }
  }
  return true;
}

TEST_P(LanguageFitTest, EveryTextIsDrawnWithTheGlyphsOfItsScript) {
  const QFont headingFont = label(built.heading)->font();
  const QFont detailFont = label(built.detail)->font();
  // A character no font has (unassigned in the Greek block) comes out as a box: the check sees one.
  ASSERT_FALSE(drawnWithoutBoxes(QString::fromUtf8("Ένα \u0378 λάθος"), detailFont));

  const std::pair<std::string, QFont> shown[] = {
      {texts::preparingHeading(), headingFont},
      {texts::installingHeading(), headingFont},
      {texts::restartingHeading(), headingFont},
      {texts::attentionHeading(), headingFont},
      {texts::preparingDetail(), detailFont},
      {texts::installingDetail(), detailFont},
      {texts::restartingDetail(), detailFont},
      {texts::fallbackDetail(), detailFont},
      {texts::longWaitDetail(), detailFont},
      {texts::elapsedLine(59, 59), label(built.elapsed)->font()},
      {texts::closeButtonTitle(), dynamic_cast<QtButton&>(*built.button).button()->font()},
  };
  for (const auto& [text, font] : shown) {
    EXPECT_TRUE(drawnWithoutBoxes(QString::fromStdString(text), font)) << text;
  }
}

// The button's label has as much room on its left as on its right, read off the button as drawn:
// the label's ink between the frame's two inner edges.
TEST_P(LanguageFitTest, TheButtonsLabelHasTheSameRoomOnBothSides) {
  built.button->setHidden(false);
  settle();
  QPushButton* button = dynamic_cast<QtButton&>(*built.button).button();
  const QImage drawn = button->grab().toImage();
  const int middle = drawn.height() / 2;
  const QColor face = drawn.pixelColor(drawn.width() / 2, 3);
  // The frame's inner edges, from each side: past the first run of frame pixels.
  int frameLeft = 0;
  while (frameLeft < drawn.width() / 2 && contrastRatio(drawn.pixelColor(frameLeft, middle), face) < 1.15) ++frameLeft;
  while (frameLeft < drawn.width() / 2 && contrastRatio(drawn.pixelColor(frameLeft, middle), face) >= 1.15) ++frameLeft;
  int frameRight = drawn.width() - 1;
  while (frameRight > drawn.width() / 2 && contrastRatio(drawn.pixelColor(frameRight, middle), face) < 1.15)
    --frameRight;
  while (frameRight > drawn.width() / 2 && contrastRatio(drawn.pixelColor(frameRight, middle), face) >= 1.15)
    --frameRight;
  int inkLeft = frameRight, inkRight = frameLeft;
  for (int y = 3; y < drawn.height() - 3; ++y) {
    for (int x = frameLeft + 1; x < frameRight; ++x) {
      if (contrastRatio(drawn.pixelColor(x, y), face) < 2) continue;
      inkLeft = std::min(inkLeft, x);
      inkRight = std::max(inkRight, x);
    }
  }
  ASSERT_LT(inkLeft, inkRight) << "no label drawn";
  const int left = inkLeft - frameLeft;
  const int right = frameRight - inkRight;
  EXPECT_GE(std::min(left, right), 5) << "the label touches the frame";
  EXPECT_LE(std::abs(left - right), 3) << "room on the left " << left << " px, on the right " << right << " px";
}

TEST_P(LanguageFitTest, TheWindowIsMirroredForALanguageWrittenFromRightToLeft) {
  const bool rightToLeft = platform::rightToLeft();
  EXPECT_EQ(rightToLeft, GetParam().rightToLeft);
  built.heading->setText(texts::attentionHeading());
  built.detail->setText(texts::longWaitDetail());
  built.button->setHidden(false);
  settle();

  const QRect spinner = placed(dynamic_cast<QtSpinner&>(*built.spinner).spinner());
  const QRect heading = placed(label(built.heading));
  const QRect button = placed(dynamic_cast<QtButton&>(*built.button).button());
  const QRect elapsed = placed(label(built.elapsed));
  ElidingLabel* detail = label(built.detail);
  if (rightToLeft) {
    EXPECT_EQ(spinner.right() + 1, windowWidth - margin) << "the spinner leads the heading row from the right";
    EXPECT_LT(heading.right(), spinner.left()) << "the heading stands at the spinner's left";
    EXPECT_EQ(button.right() + 1, windowWidth - margin) << "the button stands against the right margin";
    EXPECT_EQ(elapsed.right() + 1, windowWidth - margin) << "the elapsed line is aligned right";
    for (const ElidingLabel::ShownLine& line : detail->shownLineDetails(detail->width())) {
      EXPECT_NEAR(line.bounds.right(), detail->width(), 1.0) << "a detail line is not aligned right";
    }
  } else {
    EXPECT_EQ(spinner.left(), margin);
    EXPECT_GT(heading.left(), spinner.right());
    EXPECT_EQ(button.left(), margin);
    EXPECT_EQ(elapsed.left(), margin);
    for (const ElidingLabel::ShownLine& line : detail->shownLineDetails(detail->width())) {
      EXPECT_NEAR(line.bounds.left(), 0.0, 1.0) << "a detail line is not aligned left";
    }
  }
}

// A word's letters come from one font: joined letters (Arabic, Persian, Urdu) or a conjunct
// (Devanagari, Bengali) drawn half in one font and half in another come apart. DejaVu Sans has
// most of Urdu's letters but not ہ and ے; the window then draws Urdu in a font with all of them.
TEST_P(LanguageFitTest, TheLettersOfEachWordAreDrawnFromOneFont) {
  const char* shown[] = {texts::preparingHeading(), texts::installingHeading(), texts::restartingHeading(),
                         texts::attentionHeading(), texts::preparingDetail(),   texts::installingDetail(),
                         texts::restartingDetail(), texts::fallbackDetail(),    texts::longWaitDetail()};
  const QFont font = label(built.detail)->font();
  for (const char* text : shown) {
    // The words, and within a word each script's letters apart ("Orvandaleの"): a mark of
    // punctuation, and a letter of another script, may well come from another font.
    QStringList words;
    for (const QString& word : QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      QChar::Script script = QChar::Script_Unknown;
      for (QChar c : word) {
        if (!c.isLetter() && !c.isMark() && c != QChar(0x200c)) continue;
        const bool ownScript = c.script() != QChar::Script_Common && c.script() != QChar::Script_Inherited;
        if (words.isEmpty() || (ownScript && script != QChar::Script_Unknown && c.script() != script))
          words << QString();
        if (ownScript) script = c.script();
        words.last() += c;
      }
      script = QChar::Script_Unknown;
      words << QString();
    }
    for (const QString& letters : words) {
      if (letters.isEmpty()) continue;
      QTextLayout layout(letters, font);
      layout.beginLayout();
      layout.createLine();
      layout.endLayout();
      QStringList families;
      for (const QGlyphRun& run : layout.glyphRuns()) {
        if (!families.contains(run.rawFont().familyName())) families << run.rawFont().familyName();
      }
      EXPECT_EQ(families.size(), 1) << letters.toStdString() << " is drawn from " << families.join(", ").toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageFitTest, ::testing::ValuesIn(languagesAndEnglish()),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvandale::ui::qt

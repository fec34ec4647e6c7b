// The detail label with the texts updaters really write, in the window's own column: which lines
// it shows, in which direction, and where the text is cut. Run on the offscreen platform with the
// fonts scripts/install-deps installs (DejaVu for Latin, Arabic and Hebrew; WenQuanYi Micro Hei
// for Chinese; Noto Color Emoji).

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "tests/support/qt_status_window.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_views.h"
#include "ui/qt/qt_window.h"

namespace orvandale::ui::qt {
namespace {

constexpr int columnWidth = 500 - 2 * 28;
const QChar ellipsis(0x2026);

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The window's column as the program builds it: heading row, detail, elapsed line, button.
class ElidingLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = std::make_unique<QtApplication>("qt_tests");
    auto built = test_support::buildStatusWindow(*application, "Installing update…", "");
    window = std::move(built.window);
    spinner = built.spinner;
    heading = built.heading;
    detail = built.detail;
    elapsed = built.elapsed;
    button = built.button;
    elapsed->setText("Elapsed: 0m 9s");
    window->makeKeyAndOrderFront();
    settle();
  }
  void TearDown() override {
    window.reset();
    application.reset();
  }

  void settle() { settleLayouts(dynamic_cast<QtWindow&>(*window).widget()); }
  ElidingLabel* label(const std::shared_ptr<Label>& view) const { return dynamic_cast<QtLabel&>(*view).label(); }

  std::unique_ptr<QtApplication> application;
  std::unique_ptr<Window> window;
  std::shared_ptr<Spinner> spinner;
  std::shared_ptr<Label> heading, detail, elapsed;
  std::shared_ptr<Button> button;
};

TEST_F(ElidingLabelTest, TheTestFontsAreInstalled) {
  // Without them the texts below would be drawn as boxes and their widths would mean little.
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Arabic).isEmpty());
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Hebrew).isEmpty());
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
  EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")));
}

enum class Direction { leftToRight, rightToLeft };

struct TextCase {
  const char* name;
  std::string text;
  int lines;              // how many lines the label shows
  bool elided;            // the last one ends in "…"
  Direction direction;    // of every shown line
  const char* firstLine;  // the first shown line exactly, when the case is about it
  // Whether marks on its first line rise above the font's ascent; none when that depends on
  // the version of the font.
  std::optional<bool> marksRise = false;
};

// "Mise à jour téléchargée." with each accent as a combining mark after its letter.
constexpr const char* decomposed =
    "Mise a\xcc\x80 jour te\xcc\x81"
    "le\xcc\x81"
    "charge\xcc\x81"
    "e.";

const TextCase textCases[] = {
    {"short first line", "Error:\nThe download could not be verified because its checksum did not match.", 3, false,
     Direction::leftToRight, "Error:"},
    {"several line breaks",
     "Step 1 done\nStep 2 done\nStep 3 failed: the disk is full\nStep 4 skipped: nothing to "
     "install\nStep 5 skipped: nothing to restart\nStep 6 skipped",
     3, true, Direction::leftToRight, "Step 1 done"},
    // The last line takes the rest of the text; here it all fits, so nothing is cut.
    {"line breaks, the rest fits on the last line", "Step 1 done\nStep 2 done\nStep 3 failed\nStep 4 skipped", 3, false,
     Direction::leftToRight, "Step 1 done"},
    {"a break right after a full line",
     "Downloading the update package from the mirror closest to you\nStep 2 failed: the mirror closed the connection "
     "before the whole package had arrived, and a retry failed as well. The updater tries again in a minute.",
     3, true, Direction::leftToRight, nullptr},
    {"long URL without spaces",
     "https://downloads.orvandale.example/releases/stable/linux/x86_64/" + repeated("0123456789abcdef", 12) +
         "/orvandale-4.2.0.tar.zst",
     3, true, Direction::leftToRight, nullptr},
    // The shadda over the dhal reaches DejaVu Sans's ascent, and above it as Debian 12 draws it.
    {"Arabic", "تعذّر التحقق من التنزيل لأن المجموع الاختباري لا يطابق.", 1, false, Direction::rightToLeft, nullptr,
     std::nullopt},
    {"Arabic, cut", repeated("تعذّر التحقق من التنزيل لأن المجموع الاختباري لا يطابق. ", 8), 3, true,
     Direction::rightToLeft, nullptr, std::nullopt},
    {"Hebrew", "ההורדה נכשלה כי סכום הביקורת אינו תואם.", 1, false, Direction::rightToLeft, nullptr},
    {"Hebrew with English inside", "שגיאה: הקובץ orvandale-4.2.0.tar.zst לא נמצא בשרת.", 1, false,
     Direction::rightToLeft, nullptr},
    {"English with Hebrew inside", "Could not open שגיאה בהורדה (error 42), retrying.", 1, false,
     Direction::leftToRight, nullptr},
    {"Chinese", repeated("无法验证下载的文件，因为校验和不匹配。", 6), 3, true, Direction::leftToRight, nullptr},
    {"emoji", repeated("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", 1200), 3, true, Direction::leftToRight, nullptr},
    {"combining marks", "a" + repeated("\xcc\x81", 6000), 1, false, Direction::leftToRight, nullptr, true},
    {"decomposed accents", decomposed, 1, false, Direction::leftToRight, decomposed},
    {"2,000 characters", repeated("update ", 285) + "tail.", 3, true, Direction::leftToRight, nullptr},
};

// Every line stands inside the column and against the edge its paragraph starts from; its last
// character (the ellipsis when cut) stands at its logical end: right in left-to-right text,
// left in right-to-left text.
TEST_F(ElidingLabelTest, ShowsEachTextWithinThreeLinesInItsOwnDirection) {
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(c.name);
    detail->setText(c.text);
    settle();
    ElidingLabel* detailLabel = label(detail);
    ASSERT_EQ(detailLabel->width(), columnWidth) << "the detail takes the column's whole width";
    const QList<ElidingLabel::ShownLine> lines = detailLabel->shownLineDetails(detailLabel->width());
    ASSERT_EQ(lines.size(), c.lines);
    // One line height after another, below the room that marks rising over the first line
    // take: no more than a line's height, however many marks are piled up.
    if (c.marksRise) {
      EXPECT_EQ(detailLabel->lineTop(0) > 0, *c.marksRise) << detailLabel->lineTop(0);
    }
    EXPECT_LE(detailLabel->lineTop(0), detailLabel->lineHeight());
    EXPECT_EQ(detailLabel->height(), detailLabel->lineTop(0) + c.lines * detailLabel->lineHeight());
    if (c.firstLine != nullptr) {
      EXPECT_EQ(lines.front().text, QString::fromUtf8(c.firstLine));
    }

    for (qsizetype i = 0; i < lines.size(); ++i) {
      const ElidingLabel::ShownLine& line = lines[i];
      SCOPED_TRACE("line " + std::to_string(i) + ": " + line.text.toStdString());
      ASSERT_FALSE(line.text.isEmpty());
      EXPECT_FALSE(line.text.front().isSpace()) << "a shown line starts with a blank";
      EXPECT_EQ(line.elided, c.elided && i == lines.size() - 1);
      EXPECT_EQ(line.text.endsWith(ellipsis), line.elided);
      EXPECT_EQ(line.rightToLeft, c.direction == Direction::rightToLeft);
      EXPECT_GE(line.bounds.left(), -0.5);
      EXPECT_LE(line.bounds.right(), columnWidth + 0.5);
      if (line.rightToLeft) {
        EXPECT_NEAR(line.bounds.right(), columnWidth, 1.0) << "right-to-left text stands against the right edge";
        EXPECT_NEAR(line.end.left(), line.bounds.left(), 1.0) << "its logical end is at the left";
      } else {
        EXPECT_NEAR(line.bounds.left(), 0, 1.0);
        EXPECT_NEAR(line.end.right(), line.bounds.right(), 1.0) << "its logical end is at the right";
      }
      EXPECT_GT(line.end.width(), 0);
    }

    // A text that is not cut is shown whole: nothing but blanks and line breaks goes missing.
    if (!c.elided) {
      QString shown;
      for (const auto& line : lines) shown += line.text;
      const QRegularExpression blanks(QStringLiteral("\\s"));
      EXPECT_EQ(shown.remove(blanks), QString::fromStdString(c.text).remove(blanks));
    }
  }
}

TEST_F(ElidingLabelTest, ACutNeverSplitsACharacterSequence) {
  // A woman technologist: woman, zero-width joiner, laptop.
  const QString sequence = QString::fromUtf8("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb");
  detail->setText(repeated(sequence.toStdString(), 1200));
  settle();
  const QList<ElidingLabel::ShownLine> lines = label(detail)->shownLineDetails(columnWidth);
  ASSERT_EQ(lines.size(), 3);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString text = lines[i].text;
    if (lines[i].elided) text.chop(1);
    ASSERT_EQ(text.size() % sequence.size(), 0) << "line " << i;
    EXPECT_EQ(text, sequence.repeated(text.size() / sequence.size())) << "line " << i;
  }
}

// Wherever the cut falls, it ends in the last word shown and "…", never in a blank and "…":
// laid out at every width from 300 pixels to the column's, the cut falls everywhere in a word
// and just after one too.
TEST_F(ElidingLabelTest, ACutEndsInAWordNotInABlank) {
  detail->setText(repeated("Actualizarea nu a putut fi instalată din cauza discului plin ", 12));
  settle();
  int afterAWord = 0;  // cuts whose text, unmended, would have ended in a blank
  for (int width = 300; width <= columnWidth; ++width) {
    SCOPED_TRACE(width);
    const QList<ElidingLabel::ShownLine> lines = label(detail)->shownLineDetails(width);
    ASSERT_EQ(lines.size(), 3);
    const QString& last = lines.back().text;
    ASSERT_TRUE(lines.back().elided && last.endsWith(ellipsis)) << last.toStdString();
    EXPECT_FALSE(last.chopped(1).back().isSpace()) << '"' << last.toStdString() << '"';
    // The cut after a whole word: what follows it in the text is the blank.
    const int shownCharacters = static_cast<int>(lines.back().offsets.size());
    const QString text = label(detail)->text();
    const int next = lines.back().offsets.empty() ? -1 : lines.back().offsets.back() + 1;
    if (shownCharacters > 0 && next < text.size() && text.at(next).isSpace()) ++afterAWord;
  }
  EXPECT_GT(afterAWord, 0) << "no width cut the text just after a word";
}

// A text made of one cluster over and over, with nowhere to break a line but between clusters:
// every shown line, and the cut before "…", holds whole clusters only. Qt 6.4 takes a
// Devanagari or Bengali conjunct as one cluster only as the font shapes it, later Qt by Unicode
// 15.1's rule; either way the reader sees one letter and it must not come apart.
TEST_F(ElidingLabelTest, LinesAndTheCutHoldWholeClustersInEveryScript) {
  const struct {
    const char* name;
    const char* cluster;
  } cases[] = {
      {"Devanagari conjunct ksha", "क्ष"},
      {"Devanagari conjunct with a vowel sign", "त्रि"},
      {"Bengali conjunct with a vowel sign", "ক্রি"},
      {"Bengali letter with a nukta and a sign", "য়ং"},
      {"Thai consonant with a vowel and a tone mark", "รู่"},
      {"Persian yeh and the zero-width non-joiner after it", "ی\u200c"},
  };
  for (const auto& c : cases) {
    const QString cluster = QString::fromUtf8(c.cluster);
    SCOPED_TRACE(c.name);
    detail->setText(cluster.repeated(400).toStdString());
    settle();
    const QList<ElidingLabel::ShownLine> lines = label(detail)->shownLineDetails(columnWidth);
    ASSERT_EQ(lines.size(), 3);
    ASSERT_TRUE(lines.back().elided);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      QString text = lines[i].text;
      if (lines[i].elided) {
        text.chop(1);
        // Qt keeps a joining letter's form before "…" with a zero-width joiner.
        if (text.endsWith(QChar(0x200d))) text.chop(1);
      }
      ASSERT_GT(text.size(), 0) << "line " << i;
      EXPECT_EQ(text, cluster.repeated(text.size() / cluster.size())) << "line " << i << ": " << text.toStdString();
    }
  }
}

// Thai is written without spaces between words; a line ends between two words (Qt finds them
// with libthai), never inside one, as every Thai desktop breaks it.
TEST_F(ElidingLabelTest, AThaiLineEndsBetweenWords) {
  // "Please wait a moment", as libthai's dictionary divides it.
  const char* words[] = {"กรุณา", "รอ", "สัก", "ครู่"};
  QString text;
  std::set<int> wordEnds;
  while (text.size() < 400) {
    for (const char* word : words) {
      text += QString::fromUtf8(word);
      wordEnds.insert(static_cast<int>(text.size()));
    }
  }
  detail->setText(text.toStdString());
  settle();
  const QList<ElidingLabel::ShownLine> lines = label(detail)->shownLineDetails(columnWidth);
  ASSERT_EQ(lines.size(), 3);
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    ASSERT_FALSE(lines[i].offsets.empty());
    const int end = lines[i].offsets.back() + 1;
    EXPECT_TRUE(wordEnds.count(end) == 1) << "line " << i << " ends inside a word: " << lines[i].text.toStdString();
  }
}

// What the label draws matches the lines it reports: right-to-left ink ends at the right edge.
TEST_F(ElidingLabelTest, DrawsRightToLeftTextAgainstTheRightEdge) {
  detail->setText("ההורדה נכשלה.");
  settle();
  ElidingLabel* detailLabel = label(detail);
  const QImage image = detailLabel->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  int leftmost = image.width(), rightmost = -1;
  const QColor background = detailLabel->palette().color(QPalette::Window);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == background) continue;
      leftmost = std::min(leftmost, x);
      rightmost = std::max(rightmost, x);
    }
  }
  ASSERT_GE(rightmost, 0) << "nothing was drawn";
  const ElidingLabel::ShownLine line = detailLabel->shownLineDetails(detailLabel->width()).front();
  EXPECT_NEAR(rightmost / ratio, columnWidth, 3);
  EXPECT_NEAR(leftmost / ratio, line.bounds.left(), 3);
  EXPECT_GT(leftmost / ratio, columnWidth / 2) << "a short Hebrew line stays at the right";
}

// The topmost row of `image` that holds anything but `background`; -1 when none does.
int topmostInk(const QImage& image, const QColor& background) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != background) return y;
    }
  }
  return -1;
}

// A letter with marks stacked on it (Vietnamese "Ổ", Arabic "أُ") can rise above the font's
// ascent. The label's ink begins where Qt draws the same text with nothing to bound it: no mark
// is cut off at the label's top edge (a cut "Ổ" would read as "Ô").
TEST_F(ElidingLabelTest, DrawsMarksStackedOnALetterWhole) {
  const char* texts[] = {
      "Ổ đĩa đầy.",
      "Ẫn",
      "Ở đây",
      "Ẵ",
      "Ễ",
      // A damma over the hamza over the alef, as the Arabic catalogue's fallback detail begins.
      "أُغلق",
      // Letters with one mark, which fit the font's ascent.
      "Ô đĩa",
      "Élan",
  };
  for (const std::shared_ptr<Label>& view : {heading, detail}) {
    ElidingLabel* shown = label(view);
    SCOPED_TRACE(shown == label(heading) ? "heading" : "detail");
    const QColor background = shown->palette().color(QPalette::Window);
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      view->setText(text);
      settle();
      EXPECT_EQ(shown->height(), shown->lineTop(0) + shown->lineHeight());
      const QImage drawn = shown->grab().toImage();
      const qreal ratio = drawn.devicePixelRatio();
      // The text drawn on its own, its baseline where the label's first one is and a margin lower.
      constexpr int margin = 40;
      QImage unbounded(drawn.width(), drawn.height() + qRound(2 * margin * ratio), QImage::Format_ARGB32);
      unbounded.setDevicePixelRatio(ratio);
      unbounded.fill(background);
      {
        QPainter painter(&unbounded);
        painter.setFont(shown->font());
        painter.setPen(shown->palette().color(QPalette::WindowText));
        painter.drawText(QPointF(0, margin + shown->lineTop(0) + QFontMetricsF(shown->font()).ascent()),
                         QString::fromUtf8(text));
      }
      const int inkTop = topmostInk(unbounded, background) - qRound(margin * ratio);
      EXPECT_GE(inkTop, 0) << "ink above the label's top edge is cut off";
      EXPECT_EQ(topmostInk(drawn, background), inkTop) << "the label draws the text elsewhere";
    }
  }
}

// Where ink stands within rows [top, bottom) of `image`, in the label's coordinates: its
// leftmost, topmost, rightmost and bottommost pixels; empty when there is none.
QRectF inkWithin(const QImage& image, const QColor& background, int top, int bottom) {
  const qreal ratio = image.devicePixelRatio();
  int left = image.width(), right = -1, first = -1, last = -1;
  for (int y = std::max(0, qRound(top * ratio)); y < std::min(image.height(), qRound(bottom * ratio)); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      if (first < 0) first = y;
      last = y;
    }
  }
  if (right < 0) return {};
  return QRectF(QPointF(left / ratio, first / ratio), QPointF((right + 1) / ratio, (last + 1) / ratio));
}

// Each line is drawn where the label says it is, to assistive technology among others: one line
// height below the last, against the edge its own paragraph starts from. The label's pixels
// match each reported line drawn by itself at its reported place.
TEST_F(ElidingLabelTest, DrawsEachLineWhereItReportsIt) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"three lines, cut", repeated("The update could not be installed because the disk is full. ", 6)},
      {"a paragraph in each direction", "Error 42:\nההורדה נכשלה כי סכום הביקורת אינו תואם."},
      {"right to left, then left to right", "ההורדה נכשלה.\nThe download failed."},
      {"Arabic, cut", repeated("تعذّر التحقق من التنزيل لأن المجموع الاختباري لا يطابق. ", 8)},
  };
  ElidingLabel* shown = label(detail);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    detail->setText(c.text);
    settle();
    const QImage drawn = shown->grab().toImage();
    const QColor background = shown->palette().color(QPalette::Window);
    const QList<ElidingLabel::ShownLine> lines = shown->shownLineDetails(shown->width());
    ASSERT_GE(lines.size(), 2);
    const qreal ascent = QFontMetricsF(shown->font()).ascent();
    for (qsizetype i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      const ElidingLabel::ShownLine& line = lines[i];
      QImage alone(drawn.size(), QImage::Format_ARGB32);
      alone.setDevicePixelRatio(drawn.devicePixelRatio());
      alone.fill(background);
      {
        QPainter painter(&alone);
        painter.setFont(shown->font());
        painter.setPen(shown->palette().color(QPalette::WindowText));
        painter.setLayoutDirection(line.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        painter.drawText(QPointF(line.bounds.left(), shown->lineTop(static_cast<int>(i)) + ascent), line.text);
      }
      const int top = i == 0 ? 0 : shown->lineTop(static_cast<int>(i));
      const int bottom = shown->lineTop(static_cast<int>(i)) + shown->lineHeight();
      const QRectF expected = inkWithin(alone, background, top, bottom);
      const QRectF found = inkWithin(drawn, background, top, bottom);
      ASSERT_FALSE(expected.isEmpty());
      EXPECT_NEAR(found.left(), expected.left(), 1.5);
      EXPECT_NEAR(found.right(), expected.right(), 1.5);
      EXPECT_NEAR(found.top(), expected.top(), 1.5);
      EXPECT_NEAR(found.bottom(), expected.bottom(), 1.5);
    }
  }
}

// The columns of `image` that hold anything but `background`: the leftmost and the rightmost
// (-1 and -1 when none does), in the image's pixels.
std::pair<int, int> inkColumns(const QImage& image, const QColor& background) {
  int leftmost = -1, rightmost = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == background) continue;
      if (leftmost < 0 || x < leftmost) leftmost = x;
      rightmost = std::max(rightmost, x);
    }
  }
  return {leftmost, rightmost};
}

// The elapsed line, whose text changes every second, keeps the column's breadth whatever its
// text, so that a new text moves nothing, and its text stands at the column's start: against
// the left edge from left to right, against the right one from right to left.
TEST_F(ElidingLabelTest, TheElapsedLineKeepsTheColumnsBreadthWithItsTextAtTheColumnsStart) {
  struct Case {
    Qt::LayoutDirection direction;
    const char* shorter;
    const char* longer;
  };
  for (const Case& c : {Case{Qt::LeftToRight, "Elapsed: 0m 9s", "Elapsed: 10m 41s"},
                        Case{Qt::RightToLeft, "חלפו: 9 שנ׳", "חלפו: 10 דק׳ 41 שנ׳"}}) {
    SCOPED_TRACE(c.direction == Qt::RightToLeft ? "right to left" : "left to right");
    QGuiApplication::setLayoutDirection(c.direction);
    ElidingLabel* line = label(elapsed);
    std::optional<QRect> first;
    for (const char* text : {c.shorter, c.longer}) {
      SCOPED_TRACE(text);
      elapsed->setText(text);
      settle();
      if (!first) first = line->geometry();
      EXPECT_EQ(line->geometry(), *first) << "a new text moved or resized the line";
      EXPECT_EQ(line->width(), columnWidth);
      const QImage image = line->grab().toImage();
      const qreal ratio = image.devicePixelRatio();
      const auto [leftmost, rightmost] = inkColumns(image, line->palette().color(QPalette::Window));
      ASSERT_GE(rightmost, 0) << "nothing was drawn";
      if (c.direction == Qt::RightToLeft) {
        EXPECT_NEAR(rightmost / ratio, columnWidth, 3);
        EXPECT_GT(leftmost / ratio, columnWidth / 2);
      } else {
        EXPECT_NEAR(leftmost / ratio, 0, 3);
        EXPECT_LT(rightmost / ratio, columnWidth / 2);
      }
      // Where it is drawn is where it says it is (assistive technology reads the same place).
      const ElidingLabel::ShownLine shown = line->shownLineDetails(line->width()).front();
      EXPECT_NEAR(leftmost / ratio, shown.bounds.left(), 3);
      EXPECT_NEAR(rightmost / ratio, shown.bounds.right(), 3);
    }
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// The elapsed line changes every second and the heading with each phase; the detail's text is
// shaped again only when it changes itself.
TEST_F(ElidingLabelTest, AnUnchangedTextIsNotLaidOutAgainWhenOtherLabelsChange) {
  const std::string texts[] = {
      "The download could not be verified.",
      "a" + repeated("\xcc\x81", 6000),
      repeated("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", 1200),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    detail->setText(text);
    settle();
    ASSERT_TRUE(window->contentView()->drawPng().has_value());
    const int detailPasses = ElidingLabelTestPeer::layoutPasses(*label(detail));
    const int elapsedPasses = ElidingLabelTestPeer::layoutPasses(*label(elapsed));

    // The elapsed line alternates between two widths, as it does going from 9 s to 10 s.
    for (int second = 0; second < 12; ++second) {
      elapsed->setText("Elapsed: 1m " + std::to_string(second % 2 == 0 ? 9 : 10) + "s");
      settle();
      ASSERT_TRUE(window->contentView()->drawPng().has_value());
    }
    heading->setText("Update needs attention");
    button->setHidden(false);
    settle();
    ASSERT_TRUE(window->contentView()->drawPng().has_value());

    EXPECT_GT(ElidingLabelTestPeer::layoutPasses(*label(elapsed)), elapsedPasses) << "the elapsed line did change";
    EXPECT_EQ(ElidingLabelTestPeer::layoutPasses(*label(detail)), detailPasses)
        << "the unchanged detail was laid out again";
    heading->setText("Installing update…");
    button->setHidden(true);
  }
}

}  // namespace
}  // namespace orvandale::ui::qt

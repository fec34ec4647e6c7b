#include "ui/qt/eliding_label.h"

#include <QAccessible>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "ui/qt/contrast.h"
#include "ui/qt/workarounds/wayland_frames.h"

namespace orvandale::ui::qt {

QFont scaledApplicationFont(double scale) {
  if (scale == 1) return QFont();  // no font of its own: the application's, as it changes
  QFont font = QGuiApplication::font();
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * scale);
  } else {
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * scale)));
  }
  return font;
}

namespace {

// More characters than any line limit of a few lines can show at any readable width.
constexpr int charactersPerShownLine = 2048;
constexpr int unlimitedLayoutLength = 1 << 20;
// Widths a label is asked for between two changes of its text: the size hint's and the one it
// is given, and a spare for a resize in between.
constexpr std::size_t rememberedWidths = 4;
// A single-line label is one line however wide; no text this label shows comes near this.
constexpr qreal unboundedWidth = 1 << 24;
const QChar ellipsis(0x2026);

// The text up to `limit` characters, never ending inside a surrogate pair.
QString prefix(const QString& text, int limit) {
  if (text.size() <= limit) return text;
  if (limit > 0 && text.at(limit - 1).isHighSurrogate()) --limit;
  return text.left(limit);
}

// A cut that falls just after a word ends in the word itself and "…", never in a blank and "…"
// (Qt cuts by width alone: Romanian "din …" becomes "din…").
QString withoutSpaceBeforeEllipsis(QString text) {
  if (!text.endsWith(ellipsis)) return text;
  text.chop(1);
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text + ellipsis;
}

QString withoutLineBreaks(QString text) {
  text.replace(QChar::LineSeparator, QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// `alignRight`: the layout stands against the right edge of its line width, as a right-to-left
// paragraph does in a label of a given width (a single-line label is as wide as its text).
std::unique_ptr<QTextLayout> makeLayout(const QString& text, const QFont& font, bool rightToLeft, bool wrapping,
                                        bool alignRight) {
  auto layout = std::make_unique<QTextLayout>(text, font);
  QTextOption option;
  option.setWrapMode(wrapping ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  option.setAlignment(Qt::AlignAbsolute | (alignRight ? Qt::AlignRight : Qt::AlignLeft));
  layout->setTextOption(option);
  // The shaped glyphs stay with the layout, so drawing it again never shapes it again.
  layout->setCacheEnabled(true);
  return layout;
}

}  // namespace

struct ElidingLabel::Line {
  QTextLayout* layout;
  int index;
  bool rightToLeft;
  bool elided;
  // Where each character the line lays out came from in the label's text, by its offset in
  // the line's own layout; for an elided line, the characters before its "…".
  std::vector<int> origins;
};

// The text as it is laid out, and where each of its characters came from in the label's text.
struct ElidingLabel::LaidOutText {
  QString text;
  std::vector<int> origins;
};

struct ElidingLabel::Layout {
  int width;
  int top = 0;  // the room above the first line for marks that rise above the font's ascent
  std::vector<std::unique_ptr<QTextLayout>> paragraphs;
  std::vector<Line> lines;
};

ElidingLabel::ElidingLabel(const QString& text, bool wrapping, QWidget* parent)
    : QWidget(parent), text_(text), wrapping_(wrapping) {
  if (wrapping_) {
    // A wrapping label takes the whole breadth it is offered, whatever its text: its lines
    // then break at the same width however short its first paragraph is.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  } else {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
}

ElidingLabel::~ElidingLabel() = default;

void ElidingLabel::setRole(TextRole role) {
  role_ = role;
  if (role_ == TextRole::supplementary && !wrapping_) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    invalidateLayouts();
  }
}

bool ElidingLabel::takesBreadth() const { return role_ == TextRole::supplementary && !wrapping_; }

void ElidingLabel::setText(const QString& text) {
  if (text == text_) return;  // same text: nothing to lay out or draw again
  const QString previous = std::exchange(text_, text);
  invalidateLayouts();
  // As QLabel does, a label tells assistive technology that its name and its text changed;
  // the elapsed time (supplementary) changes every second, is read when asked for and costs
  // no event.
  if (!QAccessible::isActive() || role_ == TextRole::supplementary) return;
  QAccessibleEvent renamed(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&renamed);
  QAccessibleTextUpdateEvent changed(this, 0, previous.left(readableLength), readableText());
  QAccessible::updateAccessibility(&changed);
  if (role_ == TextRole::heading) emit headingChanged();
}

QString ElidingLabel::readableText() const {
  QString text = text_.left(readableLength);
  if (text.size() == readableLength && text.back().isHighSurrogate()) text.chop(1);
  if (!wrapping_) text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

void ElidingLabel::invalidateLayouts() {
  layouts_.clear();
  cachedSizeHint_ = QSize();
  updateGeometry();
  redraw();
}

void ElidingLabel::redraw() {
  if (!showOnSubsurface()) update();
}

bool ElidingLabel::showOnSubsurface() {
  if (role_ != TextRole::supplementary || size().isEmpty()) return false;
  if (!subsurfaceTried_) {
    subsurfaceTried_ = true;
    subsurface_ = WaylandFrames::over(this);
  }
  if (!subsurface_) return false;
  // The text over the window's ground, opaque: the sub-surface covers what the window drew.
  const qreal ratio = devicePixelRatioF();
  QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(palette().color(QPalette::Window));
  QPainter painter(&image);
  drawLines(painter);
  painter.end();
  image.setDevicePixelRatio(1);  // the sheet is the buffer, pixel for pixel
  bool needsWindowCommit = false;
  if (!subsurface_->show(image, 1, 0, needsWindowCommit)) return false;
  // Made or moved with the window's next commit, which a repaint brings (one in progress, if
  // the window is painting).
  if (needsWindowCommit) update();
  return true;
}

void ElidingLabel::setMaximumLines(int lines) {
  if (lines == maximumLines_) return;
  maximumLines_ = lines < 0 ? 0 : lines;
  invalidateLayouts();
}

void ElidingLabel::setLineBudget(int lines) {
  if (lines == lineBudget_) return;
  lineBudget_ = lines < 0 ? 0 : lines;
  invalidateLayouts();
}

int ElidingLabel::shownLinesAtMost() const {
  if (lineBudget_ == 0) return maximumLines_;
  if (maximumLines_ == 0) return lineBudget_;
  return std::min(maximumLines_, lineBudget_);
}

void ElidingLabel::setPointFont(double points, bool bold) {
  pointSize_ = points;
  bold_ = bold;
  applyFont();
}

void ElidingLabel::setScales(double textScale, double fontScale) {
  if (textScale == textScale_ && fontScale == fontScale_) return;
  textScale_ = textScale;
  fontScale_ = fontScale;
  applyFont();
}

void ElidingLabel::applyFont() {
  if (pointSize_ > 0) {
    QFont sized = QGuiApplication::font();
    sized.setPixelSize(std::max(1, qRound(pointSize_ * textScale_)));
    sized.setBold(bold_);
    setFont(sized);
  } else {
    setFont(scaledApplicationFont(fontScale_));
  }
}

void ElidingLabel::setHighContrast(bool highContrast) {
  if (highContrast == highContrast_) return;
  highContrast_ = highContrast;
  redraw();
}

void ElidingLabel::setSecondary(bool secondary) {
  if (secondary == secondary_) return;
  secondary_ = secondary;
  redraw();
}

ElidingLabel::LaidOutText ElidingLabel::laidOutText() const {
  const int mostLines = shownLinesAtMost();
  const int limit = mostLines > 0 ? mostLines * charactersPerShownLine : unlimitedLayoutLength;
  const QString text = prefix(text_, limit);
  LaidOutText shown;
  shown.text.reserve(text.size());
  shown.origins.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    // Every way of ending a paragraph ends one here ("\r\n" as one); U+009C would otherwise be
    // taken by Qt's eliding as the mark between alternative texts.
    if (c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) c = QLatin1Char('\n');
    if (c == QChar(0x9c)) c = QChar::ReplacementCharacter;
    if (!wrapping_ && (c == QLatin1Char('\n') || c == QChar::LineSeparator)) c = QLatin1Char(' ');
    shown.text.append(c);
    shown.origins.push_back(static_cast<int>(i));
    if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
  }
  return shown;
}

// A little more leading than the font's own, as body text on a desktop has; but never more than
// 1.45 times the text's size. A font that leaves room above and below for marks stacked three
// high (Noto's Arabic, which draws Urdu) would otherwise make three lines taller than the window
// gives them, and the last would be cut off.
int ElidingLabel::lineHeight() const {
  return std::min(qRound(QFontMetrics(font()).height() * 1.15), qRound(QFontInfo(font()).pixelSize() * 1.45));
}

const ElidingLabel::Layout& ElidingLabel::layoutAt(int width) const {
  // A single line is the same at any width, but where it stands against the right edge.
  if (!wrapping_ && !(takesBreadth() && isRightToLeft())) width = 0;
  width = std::max(width, 1);
  auto found =
      std::find_if(layouts_.begin(), layouts_.end(), [width](const auto& layout) { return layout->width == width; });
  if (found != layouts_.end()) {
    // The most recently used width goes last; the least recently used is the one let go.
    std::rotate(found, found + 1, layouts_.end());
    return *layouts_.back();
  }
  if (layouts_.size() == rememberedWidths) layouts_.erase(layouts_.begin());
  layouts_.push_back(layOut(width));
  return *layouts_.back();
}

namespace {

// Qt 6.8 breaks a line by advances that its shaped width can exceed by a pixel (Arabic): such a
// line is broken again, that much narrower, so that no line leaves the column.
void keepWithin(QTextLine& line, qreal lineWidth) {
  for (qreal narrower = lineWidth; line.naturalTextWidth() > lineWidth && narrower > lineWidth - 8;) {
    narrower -= std::ceil(line.naturalTextWidth() - lineWidth);
    line.setLineWidth(narrower);
  }
}

// A line broken narrower still stands against its paragraph's right edge. Qt 6.8 can set a
// right-aligned line's text a pixel past its right end (its measured width beyond its advance):
// the line then moves left by that much, to end at the edge.
void standAgainstRight(QTextLine& line, qreal lineWidth) {
  line.setPosition(QPointF(lineWidth - line.width(), line.position().y()));
  const qreal past = line.naturalTextRect().right() - lineWidth;
  if (past > 0) line.setPosition(QPointF(line.position().x() - past, line.position().y()));
}

// The rest of a text cut to one line that ends in "…", laid out on its own and aligned like its
// paragraph. The font's metrics measure the cut text apart from its line; shaped as a line it
// can come out a little wider (as in keepWithin), so it is cut shorter by that much until it
// fits. `place` puts the line where the label's next line stands.
struct CutLine {
  std::unique_ptr<QTextLayout> layout;
  QString text;  // "…" included when text was cut
};
CutLine cutToOneLine(const QString& rest, const QFont& font, bool rightToLeft, bool againstRight, qreal lineWidth,
                     const std::function<void(QTextLine&)>& place) {
  const QFontMetricsF metrics(font);
  CutLine cut;
  qreal cutWidth = lineWidth;
  for (int attempt = 0; attempt < 4; ++attempt) {
    cut.text = withoutSpaceBeforeEllipsis(metrics.elidedText(rest, Qt::ElideRight, cutWidth));
    cut.layout = makeLayout(cut.text, font, rightToLeft, false, againstRight);
    cut.layout->beginLayout();
    QTextLine line = cut.layout->createLine();
    line.setLineWidth(lineWidth);
    place(line);
    cut.layout->endLayout();
    const qreal over = line.naturalTextWidth() - lineWidth;
    if (over <= 0) break;
    cutWidth -= std::ceil(over);
  }
  return cut;
}

// A letter with marks stacked on it (Vietnamese "Ổ", Arabic "أُ") can rise above the font's
// ascent, where the first line's baseline is put: the top mark would be cut off at the label's
// edge, and "Ổ" would read as another letter, "Ô". The room the first line's glyphs need above
// it, at most a line (for a pile of marks no script writes).
int roomForStackedMarks(const QTextLine& first, int lineHeight) {
  qreal inkTop = 0;
  for (const QGlyphRun& run : first.glyphRuns()) {
    const QRawFont glyphs = run.rawFont();
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < std::min(indexes.size(), positions.size()); ++i) {
      inkTop = std::min(inkTop, positions[i].y() + glyphs.boundingRect(indexes[i]).top());
    }
  }
  // Half a pixel is the rounding of an outline that reaches the ascent; a mark that rises
  // further gets its height and a pixel more, which its anti-aliased edge takes.
  if (-inkTop <= 0.5) return 0;
  return std::min(static_cast<int>(std::ceil(-inkTop)) + 1, lineHeight);
}

}  // namespace

// Breaks the label's text into its lines at one width, paragraph by paragraph, until the line
// limit; the last line allowed takes the rest of the text, cut to one line.
class ElidingLabel::LineBreaker {
 public:
  LineBreaker(const ElidingLabel& label, Layout& result)
      : label_(label),
        result_(result),
        laidOut_(label.laidOutText()),
        paragraphs_(laidOut_.text.split(QLatin1Char('\n'))),
        maximumLines_(label.shownLinesAtMost()),
        lineWidth_(label.wrapping_ ? result.width : unboundedWidth),
        height_(label.lineHeight()) {
    // The first baseline stands at the font's ascent; where a line is less tall than the font
    // says, the text stands in the middle of it.
    const QFontMetricsF metrics(label.font());
    firstBaseline_ = metrics.ascent() - std::max<qreal>(0, metrics.height() - height_) / 2;
  }

  void breakAll() {
    for (qsizetype p = 0; p < paragraphs_.size() && !full(); ++p) {
      breakParagraph(p);
      paragraphStart_ += paragraphs_[p].size() + 1;
    }
  }

 private:
  bool full() const { return maximumLines_ > 0 && shown() == maximumLines_; }
  int shown() const { return static_cast<int>(result_.lines.size()); }

  // Each line's baseline stands one line height below the last, whatever fonts it falls back on.
  void place(QTextLine& line) const {
    const qreal baseline = firstBaseline_ + static_cast<qreal>(shown()) * height_;
    line.setPosition(QPointF(0, baseline - line.ascent()));
  }

  // Where the characters from `from` (in the laid-out text) on came from, `count` of them.
  std::vector<int> originsOf(qsizetype from, qsizetype count) const {
    const auto begin = laidOut_.origins.begin() + from;
    const qsizetype available = static_cast<qsizetype>(laidOut_.origins.size()) - from;
    return std::vector<int>(begin, begin + std::min(count, available));
  }

  void breakParagraph(qsizetype p) {
    const QString& paragraph = paragraphs_[p];
    // The paragraph's own direction, from its first strong character (left to right when none).
    const bool rightToLeft = paragraph.isRightToLeft();
    // A paragraph stands against the edge it starts from; in a window laid out from right to
    // left every paragraph stands against the right edge, as its desktop aligns text.
    const bool againstRight = label_.wrapping_ && (rightToLeft || label_.isRightToLeft());
    auto layout = makeLayout(paragraph, label_.font(), rightToLeft, label_.wrapping_, againstRight);
    layout->beginLayout();
    while (!full()) {
      QTextLine line = layout->createLine();
      if (!line.isValid()) break;
      line.setLineWidth(lineWidth_);
      if (label_.wrapping_) keepWithin(line, lineWidth_);
      const bool lastAllowed = maximumLines_ > 0 && shown() == maximumLines_ - 1;
      const bool moreFollows = line.textStart() + line.textLength() < paragraph.size() || p + 1 < paragraphs_.size();
      if (lastAllowed && moreFollows) {
        cutTheRest(p, line.textStart(), rightToLeft, againstRight);
        break;
      }
      place(line);
      if (againstRight) standAgainstRight(line, lineWidth_);
      result_.lines.push_back(Line{layout.get(), line.lineNumber(), rightToLeft, false,
                                   originsOf(paragraphStart_ + line.textStart(), line.textLength())});
    }
    layout->endLayout();
    result_.paragraphs.push_back(std::move(layout));
  }

  // The last line that may be shown: the rest of the text from `from` in paragraph `p` on, cut
  // at its logical end.
  void cutTheRest(qsizetype p, qsizetype from, bool rightToLeft, bool againstRight) {
    QStringList rest{paragraphs_[p].mid(from)};
    rest.append(paragraphs_.mid(p + 1));
    CutLine cut = cutToOneLine(withoutLineBreaks(rest.join(QLatin1Char(' '))), label_.font(), rightToLeft, againstRight,
                               lineWidth_, [this](QTextLine& line) { place(line); });
    const bool elided = cut.text.endsWith(ellipsis);
    result_.lines.push_back(Line{cut.layout.get(), 0, rightToLeft, elided,
                                 originsOf(paragraphStart_ + from, cut.text.size() - (elided ? 1 : 0))});
    result_.paragraphs.push_back(std::move(cut.layout));
  }

  const ElidingLabel& label_;
  Layout& result_;
  const LaidOutText laidOut_;
  const QStringList paragraphs_;
  const int maximumLines_;
  const qreal lineWidth_;
  const int height_;
  qreal firstBaseline_ = 0;
  qsizetype paragraphStart_ = 0;  // where the paragraph being broken begins in the laid-out text
};

std::unique_ptr<ElidingLabel::Layout> ElidingLabel::layOut(int width) const {
  ++layoutPasses_;
  auto result = std::make_unique<Layout>();
  result->width = width;
  LineBreaker(*this, *result).breakAll();
  // Every line moves down by the room the first one's stacked marks need.
  if (!result->lines.empty()) {
    const Line& first = result->lines.front();
    result->top = roomForStackedMarks(first.layout->lineAt(first.index), lineHeight());
  }
  // A line of a label that takes the column's breadth stands where a line at its own width
  // would: against the column's right edge in a window laid out from right to left.
  const bool againstRight = takesBreadth() && isRightToLeft();
  if (result->top > 0 || againstRight) {
    for (const Line& line : result->lines) {
      QTextLine shown = line.layout->lineAt(line.index);
      const qreal x = shown.position().x() + (againstRight ? width - shown.naturalTextRect().right() : 0);
      shown.setPosition(QPointF(x, shown.position().y() + result->top));
    }
  }
  return result;
}

int ElidingLabel::lineTop(int line) const { return layoutAt(width()).top + line * lineHeight(); }

QList<ElidingLabel::ShownLine> ElidingLabel::shownLineDetails(int width) const {
  QList<ShownLine> shown;
  for (const Line& line : layoutAt(width).lines) {
    const QTextLine textLine = line.layout->lineAt(line.index);
    ShownLine details;
    // The blank or line separator a line breaks at stays behind on it but is not shown.
    details.text = line.layout->text().mid(textLine.textStart(), textLine.textLength());
    while (details.text.endsWith(QLatin1Char(' ')) || details.text.endsWith(QChar::LineSeparator)) details.text.chop(1);
    details.rightToLeft = line.rightToLeft;
    details.elided = line.elided;
    details.offsets.assign(line.origins.begin(),
                           line.origins.begin() + std::min<std::size_t>(line.origins.size(),
                                                                        static_cast<std::size_t>(details.text.size())));
    details.bounds = textLine.naturalTextRect();
    if (!details.text.isEmpty()) {
      const int after = textLine.textStart() + static_cast<int>(details.text.size());
      const int at = line.layout->previousCursorPosition(after);
      const qreal edge1 = textLine.cursorToX(at);
      const qreal edge2 = textLine.cursorToX(after);
      details.end =
          QRectF(std::min(edge1, edge2), details.bounds.top(), std::abs(edge2 - edge1), details.bounds.height());
    }
    shown.append(details);
  }
  if (shown.isEmpty()) shown.append(ShownLine{});
  return shown;
}

QRectF ElidingLabel::characterRect(int line, int index) const {
  const Layout& layout = layoutAt(width());
  if (line < 0 || line >= static_cast<int>(layout.lines.size()) || index < 0) return {};
  const Line& shown = layout.lines[static_cast<std::size_t>(line)];
  const QTextLine textLine = shown.layout->lineAt(shown.index);
  if (index >= textLine.textLength()) return {};
  const int at = textLine.textStart() + index;
  const qreal edge1 = textLine.cursorToX(at);
  const qreal edge2 = textLine.cursorToX(shown.layout->nextCursorPosition(at));
  return QRectF(std::min(edge1, edge2), layout.top + line * lineHeight(), std::abs(edge2 - edge1), lineHeight());
}

int ElidingLabel::characterAt(int line, qreal x) const {
  const Layout& layout = layoutAt(width());
  if (line < 0 || line >= static_cast<int>(layout.lines.size())) return -1;
  const Line& shown = layout.lines[static_cast<std::size_t>(line)];
  const QTextLine textLine = shown.layout->lineAt(shown.index);
  const QRectF drawn = textLine.naturalTextRect();
  if (x < drawn.left() || x >= drawn.right()) return -1;
  return textLine.xToCursor(x, QTextLine::CursorOnCharacter) - textLine.textStart();
}

QSize ElidingLabel::sizeHint() const {
  if (cachedSizeHint_.isValid()) return cachedSizeHint_;
  if (wrapping_) {
    // A wrapping label would like the width it has been given (before that, a width for
    // reading): the layouts around it then never ask for its lines at a width it does not get.
    const int width = givenWidth_ > 0 ? givenWidth_ : QFontMetrics(font()).averageCharWidth() * 40;
    cachedSizeHint_ = QSize(width, heightForWidth(width));
  } else {
    const Layout& layout = layoutAt(0);
    const qreal natural = layout.lines.empty() ? 0 : layout.lines.front().layout->lineAt(0).naturalTextWidth();
    cachedSizeHint_ = QSize(static_cast<int>(std::ceil(natural)) + 1, layout.top + lineHeight());
  }
  return cachedSizeHint_;
}

QSize ElidingLabel::minimumSizeHint() const {
  if (!wrapping_) return sizeHint();
  return {QFontMetrics(font()).averageCharWidth() * 4, lineHeight()};
}

bool ElidingLabel::hasHeightForWidth() const { return wrapping_; }

int ElidingLabel::heightForWidth(int width) const {
  const Layout& layout = layoutAt(width);
  return layout.top + static_cast<int>(std::max<std::size_t>(layout.lines.size(), 1)) * lineHeight();
}

void ElidingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawLines(painter);
  painter.end();
  // What changed the window's look (colours, place, size) changes the sub-surface's text too.
  showOnSubsurface();
}

void ElidingLabel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (subsurface_) subsurface_->hide();
}

void ElidingLabel::drawLines(QPainter& painter) const {
  const QColor ink = palette().color(QPalette::WindowText);
  // Secondary text is a softer shade of the text's colour, never below the contrast text needs.
  painter.setPen(secondary_ ? softenedInk(ink, palette().color(QPalette::Window), contrastFloor(highContrast_).text)
                            : ink);
  // Each line is drawn as its layout made it: in its own direction, from glyphs shaped once.
  for (const Line& line : layoutAt(width()).lines) line.layout->lineAt(line.index).draw(&painter, QPointF(0, 0));
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  if (wrapping_ && width() != givenWidth_) {
    givenWidth_ = width();
    cachedSizeHint_ = QSize();
  }
  QWidget::resizeEvent(event);
}

void ElidingLabel::changeEvent(QEvent* event) {
  // A font of its own is the application's at another size: it follows the application's.
  if (event->type() == QEvent::ApplicationFontChange) applyFont();
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) invalidateLayouts();
  QWidget::changeEvent(event);
}

}  // namespace orvandale::ui::qt

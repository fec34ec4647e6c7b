#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

#include "ui/toolkit.h"

#include <memory>
#include <vector>

namespace orvandale::ui::qt {

class WaylandFrames;

/// The application's font at `scale` times its size; the application's own (no font of the
/// widget's) at 1.
QFont scaledApplicationFont(double scale);

/// A static plain-text label drawn by itself: one line, or wrapped onto as many lines as its
/// width needs, at most `maximumLines` of them with "…" ending the last one when text is cut.
/// Text is never taken as markup. Each paragraph is shaped and drawn in its own direction by
/// QTextLayout, so right-to-left and mixed text reads as it should; a right-to-left paragraph,
/// and every paragraph of a label laid out from right to left, stands against the right edge.
/// Only a prefix of a very long text is laid out, so a huge text costs no more than the lines
/// it can show, and a text is shaped once per width it is shown at: changes elsewhere in the
/// window never shape it again.
///
/// Why a widget of our own: QLabel has no line limit. A QLabel subclass handed the cut lines
/// (KSqueezedTextLabel's shape) was tried and measured: QLabel sets all its lines in the
/// direction of the text's first letter and against one edge, so a Hebrew paragraph after a
/// Latin one stood at the left; it spaces lines by the font, not by the line height told to
/// assistive technology (2 px off by the third line); and it shapes its text again at every
/// paint (42.7 ms a paint for 6,000 combining accents, against 0.21 ms here). The limit with
/// "…" at the logical end of the cut line, and each paragraph in its own direction, is what
/// this class adds to QTextLayout, which does the rest.
///
/// A supplementary label (the elapsed line, which changes every second) shows its text on a
/// Wayland sub-surface of its own (workarounds/wayland_frames.h), so that a new text does not
/// commit the whole window; it still draws the text beneath and in snapshots.
class ElidingLabel final : public QWidget {
  Q_OBJECT

 public:
  ElidingLabel(const QString& text, bool wrapping, QWidget* parent);
  ~ElidingLabel() override;

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setMaximumLines(int lines);  // 0: no limit
  int maximumLines() const { return maximumLines_; }
  /// The most lines the window has room for (0: no limit); the label shows no more than this
  /// and its maximum.
  void setLineBudget(int lines);
  /// Draws in the application's font at `points` of the window's own measure (0: at the
  /// application's size), bold or not; the window's text scale turns points into pixels.
  void setPointFont(double points, bool bold);
  /// `textScale` sizes a font given in points, `fontScale` the application's font.
  void setScales(double textScale, double fontScale);
  /// Holds secondary text to high contrast's floor (7:1) rather than 4.5:1.
  void setHighContrast(bool highContrast);
  void setSecondary(bool secondary);
  /// What the label is to assistive technology (ui/qt/accessibility.h). A supplementary label
  /// that does not wrap (the elapsed line) takes the whole breadth it is offered, so that its
  /// text, which changes every second, never changes its size and moves nothing: only the label
  /// is drawn again. Its line stands against the edge a line at its own width would: the right
  /// one in a window laid out from right to left.
  void setRole(TextRole role);
  TextRole role() const { return role_; }
  bool isWrapping() const { return wrapping_; }

  /// How many characters of its text a label gives assistive technology at most: far more than
  /// the few lines it shows hold, so that a huge text never goes over the accessibility bus
  /// whole.
  static constexpr qsizetype readableLength = 4096;
  /// The text as assistive technology reads it: the whole text up to `readableLength`
  /// characters (never half a surrogate pair), on one line when the label shows one line.
  QString readableText() const;

  /// One line as the label shows it at some width.
  struct ShownLine {
    QString text;              // in logical order, "…" included when the line is cut
    bool rightToLeft = false;  // the direction of the paragraph it belongs to
    bool elided = false;       // the line ends in "…" because text was cut after it
    QRectF bounds;             // where its glyphs stand, in the label's coordinates
    QRectF end;                // where its last character (in logical order) stands: "…" when elided
    std::vector<int> offsets;  // where each character of `text` but the "…" is in the label's text
  };
  /// The lines the label shows at `width`, after the line limit and eliding.
  QList<ShownLine> shownLineDetails(int width) const;
  /// Where the character at `index` of shown line `line` stands at the label's width, in the
  /// label's coordinates, as drawn; an empty rectangle when there is no such character.
  QRectF characterRect(int line, int index) const;
  /// The index within shown line `line` of the character drawn at `x`, or -1 when none is.
  int characterAt(int line, qreal x) const;
  /// The height of one line of text: the font's height and a little leading.
  int lineHeight() const;
  /// Where shown line `line` begins at the label's width, from the label's top: one line
  /// height after another, below any room the first line's stacked marks need.
  int lineTop(int line) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 signals:
  /// The text of a label of the role heading changed while assistive technology listens, after
  /// the label's own accessibility events: the window announces it.
  void headingChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  friend class ElidingLabelTestPeer;  // counts the label's layout passes, for the tests alone
  struct Line;
  struct Layout;
  struct LaidOutText;
  class LineBreaker;
  LaidOutText laidOutText() const;
  const Layout& layoutAt(int width) const;
  std::unique_ptr<Layout> layOut(int width) const;
  void invalidateLayouts();
  void applyFont();
  // Draws the text, on its Wayland sub-surface where it has one, or else at the window's next
  // paint.
  void redraw();
  // Shows the text on a Wayland sub-surface over the label; false where it has none.
  bool showOnSubsurface();
  void drawLines(QPainter& painter) const;
  int shownLinesAtMost() const;

  QString text_;
  bool wrapping_;
  int maximumLines_ = 0;
  int lineBudget_ = 0;
  double pointSize_ = 0;
  bool bold_ = false;
  double textScale_ = 1;
  double fontScale_ = 1;
  bool highContrast_ = false;
  bool secondary_ = false;
  TextRole role_ = TextRole::plain;
  bool takesBreadth() const;
  // A layout pass asks for a few widths over and over (the size hint's and the real one);
  // each stays laid out until the text, the font or the line limit changes.
  mutable std::vector<std::unique_ptr<Layout>> layouts_;
  int givenWidth_ = 0;
  mutable QSize cachedSizeHint_;
  mutable int layoutPasses_ = 0;  // how many times the text was broken into lines (shaped)
  std::unique_ptr<WaylandFrames> subsurface_;
  bool subsurfaceTried_ = false;
};

}  // namespace orvandale::ui::qt

#include "ui/qt/spinner_widget.h"

#include <QAccessible>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

#include "ui/qt/contrast.h"
#include "ui/qt/workarounds/wayland_frames.h"

namespace orvandale::ui::qt {

namespace {

constexpr int spokes = 12;
constexpr int frameMilliseconds = 1000 / spokes;  // one turn a second
constexpr int wheelSize = 32;

}  // namespace

SpinnerWidget::SpinnerWidget(QWidget* parent) : QWidget(parent), subsurface_(WaylandFrames::over(this)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SpinnerWidget::~SpinnerWidget() = default;

void SpinnerWidget::setIndeterminate(bool indeterminate) {
  indeterminate_ = indeterminate;
  updateTurning();
  update();
}

void SpinnerWidget::startAnimation() {
  if (!indeterminate_ || animating_) return;
  animating_ = true;
  updateTurning();
  update();
  busyChanged();
}

void SpinnerWidget::stopAnimation() {
  if (!animating_) return;
  animating_ = false;
  updateTurning();
  update();
  busyChanged();
}

// As a progress bar tells that it became busy or stopped being busy: assistive technology
// asks the spinner's state again. Nothing is sent while none listens.
void SpinnerWidget::busyChanged() {
  if (!QAccessible::isActive()) return;
  QAccessible::State busy;
  busy.busy = true;
  QAccessibleStateChangeEvent changed(this, busy);
  QAccessible::updateAccessibility(&changed);
}

void SpinnerWidget::setStill(bool still) {
  if (still == still_) return;
  still_ = still;
  step_ = 0;
  updateTurning();
  update();
}

void SpinnerWidget::setScale(double scale) {
  if (scale == scale_) return;
  scale_ = scale;
  updateGeometry();
  update();
}

void SpinnerWidget::setHighContrast(bool highContrast) {
  if (highContrast == highContrast_) return;
  highContrast_ = highContrast;
  update();
}

void SpinnerWidget::updateTurning() {
  const bool turn = animating_ && onScreen_ && exposed_ && !still_;
  if (turn && !turner_.isActive()) {
    turner_.start(frameMilliseconds, Qt::CoarseTimer, this);
  } else if (!turn && turner_.isActive()) {
    turner_.stop();
    hideSubsurface();
  }
}

QSize SpinnerWidget::sizeHint() const {
  const int side = static_cast<int>(std::lround(wheelSize * scale_));
  return {side, side};
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, frame(animating_ ? step_ : -1));
}

const QPixmap& SpinnerWidget::frame(int step) {
  const QColor ink = palette().color(QPalette::WindowText);
  const QColor ground = palette().color(QPalette::Window);
  const qreal ratio = devicePixelRatioF();
  if (ink != framesInk_ || ground != framesGround_ || highContrast_ != framesHighContrast_ || ratio != framesRatio_ ||
      size() != framesSize_) {
    frames_ = {};
    framesInk_ = ink;
    framesGround_ = ground;
    framesHighContrast_ = highContrast_;
    framesRatio_ = ratio;
    framesSize_ = size();
    sheet_ = {};
  }
  QPixmap& pixmap = frames_[static_cast<std::size_t>(step < 0 ? spokes : step)];
  if (!pixmap.isNull()) return pixmap;

  pixmap = QPixmap(size() * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  const double outer = side / 2.0 * 0.92;
  const double inner = outer * 0.52;
  QPen pen(ink, side * 0.085, Qt::SolidLine, Qt::RoundCap);
  painter.translate(width() / 2.0, height() / 2.0);
  // The faintest spoke: as close to the window's colour as the contrast floor lets it be.
  const QColor faintest = softenedInk(ink, ground, contrastFloor(highContrast_).graphic);
  for (int spoke = 0; spoke < spokes; ++spoke) {
    // While turning, the spoke at `step` is the ink itself and the ones behind it fade
    // towards the faintest; a stopped wheel shows all spokes alike, at the faintest.
    const int behind = (step - spoke + spokes) % spokes;
    const double fade = static_cast<double>(behind) / (spokes - 1);
    pen.setColor(step >= 0 ? mixed(ink, faintest, fade) : faintest);
    painter.setPen(pen);
    painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
    painter.rotate(360.0 / spokes);
  }
  return pixmap;
}

void SpinnerWidget::timerEvent(QTimerEvent* event) {
  if (event->timerId() != turner_.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  step_ = (step_ + 1) % spokes;
  if (!showOnSubsurface()) update();
}

bool SpinnerWidget::showOnSubsurface() {
  if (!subsurface_) return false;
  frame(step_);  // draws the frames anew where the ink, the ground, the scale or the size changed
  if (sheet_.isNull()) {
    const QPixmap& first = frame(0);
    sheet_ = QImage(first.width() * spokes, first.height(), QImage::Format_ARGB32_Premultiplied);
    sheet_.fill(framesGround_);
    QPainter painter(&sheet_);
    for (int step = 0; step < spokes; ++step) {
      // In device pixels: the sheet is the buffer, pixel for pixel.
      QImage image = frame(step).toImage();
      image.setDevicePixelRatio(1);
      painter.drawImage(step * first.width(), 0, image);
    }
  }
  bool needsWindowCommit = false;
  const bool shownThere = subsurface_->show(sheet_, spokes, step_, needsWindowCommit);
  // The sub-surface is made or moved with the window's next commit, which the repaint brings.
  if (needsWindowCommit) update();
  return shownThere;
}

void SpinnerWidget::hideSubsurface() {
  // The wheel the widget draws shows again with the window's next commit.
  if (subsurface_ && subsurface_->hide()) update();
}

void SpinnerWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  onScreen_ = true;
  // The window is known once the widget shows in it. Qt tells its exposure to the window alone.
  if (QWindow* shown = window()->windowHandle(); shown != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = shown;
    if (shown) shown->installEventFilter(this);
  }
  exposed_ = watchedWindow_ && watchedWindow_->isExposed();
  updateTurning();
}

void SpinnerWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Also sent when the window is minimised, which keeps the widget "visible" to Qt.
  onScreen_ = false;
  updateTurning();
}

bool SpinnerWidget::eventFilter(QObject* watched, QEvent* event) {
  // Qt has set the window's exposure before the event reaches it.
  if (watched == watchedWindow_ && event->type() == QEvent::Expose) {
    exposed_ = watchedWindow_->isExposed();
    updateTurning();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvandale::ui::qt

#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <array>
#include <memory>

namespace orvandale::ui::qt {

class WaylandFrames;

/// A progress indicator drawn by itself: a wheel of spokes that turns while animating. It
/// repaints only while it turns and can be seen, about twelve times a second: not while its
/// window is minimised or its surface unexposed (a Wayland compositor sends a hidden window, or
/// one on another workspace, no frame callbacks), where nothing of it would reach the screen.
/// Where the person asked for reduced motion it stands still while animating, showing the
/// turning wheel's first step: busy all the same. Its spokes are the palette's text colour, the
/// faintest still standing out from the window by the contrast floor (3:1, 4.5:1 in high
/// contrast); a stopped wheel draws every spoke at the floor. On Wayland the turning wheel is
/// shown on a sub-surface of its own (workarounds/wayland_frames.h), so that a frame does not
/// commit the whole window; the widget still draws the wheel beneath it and in snapshots.
class SpinnerWidget final : public QWidget {
  Q_OBJECT

 public:
  explicit SpinnerWidget(QWidget* parent);
  ~SpinnerWidget() override;

  void setIndeterminate(bool indeterminate);
  bool isIndeterminate() const { return indeterminate_; }
  void startAnimation();
  void stopAnimation();
  /// Animation was started and not stopped (it turns whenever it is on screen).
  bool isAnimating() const { return animating_; }
  /// The timer that advances the wheel is running.
  bool isTurning() const { return turner_.isActive(); }
  /// Stands still however it animates (reduced motion).
  void setStill(bool still);
  /// The wheel's side is `scale` times its own 32 pixels.
  void setScale(double scale);
  /// Holds the faintest spoke to high contrast's floor.
  void setHighContrast(bool highContrast);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void busyChanged();
  void updateTurning();
  // The wheel as it looks at `step` (or stopped, for -1), drawn once and then only copied.
  const QPixmap& frame(int step);
  // Shows the turning wheel at `step_` on the window's Wayland sub-surface; false where there
  // is none and the widget must draw the frame itself.
  bool showOnSubsurface();
  void hideSubsurface();

  bool indeterminate_ = false;
  bool animating_ = false;
  bool onScreen_ = false;
  bool exposed_ = false;  // the window's surface, as Qt last told it exposed or not
  QPointer<QWindow> watchedWindow_;
  bool still_ = false;
  bool highContrast_ = false;
  double scale_ = 1;
  int step_ = 0;
  QBasicTimer turner_;
  std::array<QPixmap, 13> frames_;  // twelve steps of the turning wheel, then the stopped one
  QColor framesInk_;
  QColor framesGround_;
  bool framesHighContrast_ = false;
  qreal framesRatio_ = 0;
  QSize framesSize_;
  QImage sheet_;  // the turning wheel's twelve frames side by side over the window's ground
  std::unique_ptr<WaylandFrames> subsurface_;
};

}  // namespace orvandale::ui::qt

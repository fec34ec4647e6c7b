#pragma once

#include <QImage>

#include <memory>

class QWidget;
class QWindow;

namespace orvandale::ui::qt {

/// What a widget that changes often shows (the frames of the spinner, the elapsed line), on a
/// Wayland sub-surface of the program's own over the widget, above its window's surface. A sheet
/// of frames is handed to the compositor once, and a frame is a new source rectangle of a
/// viewport (wp_viewporter) and a commit of the sub-surface alone; a new sheet (a new text) is a
/// new buffer, which the compositor answers with the release of the previous one alone.
///
/// Why: Qt's Wayland client asks for a frame callback with every commit of a window, and the
/// compositor answers each commit with that callback and the buffer's release. Each answer wakes
/// both of Qt's Wayland event threads and then the main thread, which dispatches it and hands the
/// reading back: eight to fifteen wake-ups per frame, where one frame on X11 costs one. A change
/// of the viewport asks for nothing back, so a frame costs the caller's timer alone, and a new
/// buffer wakes Qt's event threads only.
///
/// The sub-surface is desynchronised (its commits take effect at once), opaque and takes no input
/// (the pointer goes to the window beneath). Where it is made, moved or taken away, the change
/// takes effect with the window's next commit, which the caller brings about (an update of the
/// widget it stands for). Its objects are bound on a queue of their own as the compositor
/// announces them, so nothing waits for the compositor: until they are known (the first frame or
/// two) and wherever there is no Wayland, sub-compositor or viewporter, `show` says no and the
/// caller draws the frame itself.
class WaylandFrames {
 public:
  /// Frames over `widget`, which outlives them; nothing where the program does not run on
  /// Wayland.
  static std::unique_ptr<WaylandFrames> over(QWidget* widget);
  ~WaylandFrames();
  WaylandFrames(const WaylandFrames&) = delete;
  WaylandFrames& operator=(const WaylandFrames&) = delete;

  /// Shows frame `frame` of `sheet` (its frames side by side, each the height of the sheet and
  /// the widget's size in device pixels) over the widget. False where it cannot: the window not
  /// exposed, the compositor's objects not known yet or lacking; the widget then
  /// draws the frame itself. `needsWindowCommit` is set when the sub-surface was made or moved,
  /// which the window's next commit completes (the caller repaints, unless it is painting).
  bool show(const QImage& sheet, int frames, int frame, bool& needsWindowCommit);
  /// Takes the sub-surface away; true when one was shown: the window's next commit, which must
  /// show what the widget draws, completes the change.
  bool hide();

  struct Connection;  // the compositor's objects for one window, shared by its widgets
  struct Shown;       // the widget's sub-surface, while it is shown

 private:
  explicit WaylandFrames(QWidget* widget);
  QWidget* widget_;
  QWindow* window_ = nullptr;  // the window `connection_` is for
  std::shared_ptr<Connection> connection_;
  std::unique_ptr<Shown> shown_;
};

}  // namespace orvandale::ui::qt

#pragma once

// The toolkit layer's window on Qt 6 Widgets: its top-level widget, its placement in the middle
// of the screen, and its content view.

#include <QCloseEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/qt/callback_gate.h"
#include "ui/qt/qt_views.h"
#include "ui/toolkit.h"

namespace orvandale::ui::qt {

class QtContentView final : public ContentView {
 public:
  QtContentView(QWidget* content, const DesktopLook& look);
  void addSubview(std::shared_ptr<View> view) override;
  void activateConstraints(std::span<const EdgeConstraint> constraints) override;
  std::optional<std::string> drawPng() override;

 private:
  void applyMargins(const DesktopPreferences& preferences);

  QPointer<QWidget> content_;
  QPointer<QVBoxLayout> layout_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<EdgeConstraint> constraints_;
  const DesktopLook& desktopLook_;
  LookTie look_;
};

/// The top-level widget of a window; it is also the window's content view.
class WindowWidget final : public QWidget {
  Q_OBJECT

 public:
  WindowWidget(QSize size, std::function<bool()> shouldClose, std::function<void()> willClose, const DesktopLook& look);

  /// Centres the window, frame included, on its screen's available area; once the window
  /// manager has framed the window, centres it again with the frame it really got.
  void centerFramed();

  /// Sizes the window to its own size at the desktop's text scale, within its screen's
  /// available area (frame included, once the frame is known); where the content is then
  /// taller than the window, the wrapping labels show fewer lines, down to one, so that
  /// everything below them stays inside.
  void fitToScreen();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void moveFrameToCenter();
  void fitContent();

  QSize ownSize_;
  std::function<bool()> shouldClose_;
  std::function<void()> willClose_;
  const DesktopLook& look_;
  bool centeringFrame_ = false;
  QSize fittedFrame_;
};

class QtWindow final : public Window {
 public:
  /// An accessory's window offers no menu of its own (no context menu).
  QtWindow(const CallbackGate& gate, int width, int height, WindowStyle style, bool accessory, DesktopLook& look);
  ~QtWindow() override;
  void setTitle(std::string_view title) override;
  void setDelegate(std::weak_ptr<WindowDelegate> delegate) override;
  void setReleasedWhenClosed(bool released) override;
  void center() override;
  ContentView* contentView() override;
  void makeKeyAndOrderFront() override;
  void displayIfNeeded() override;
  std::int64_t windowNumber() override;
  WindowWidget* widget() const { return widget_.get(); }

 private:
  bool shouldClose();
  void willClose();

  const CallbackGate& gate_;
  std::unique_ptr<WindowWidget> widget_;
  std::unique_ptr<QtContentView> content_;
  std::weak_ptr<WindowDelegate> delegate_;
  std::unique_ptr<LookTie> look_;
};

}  // namespace orvandale::ui::qt

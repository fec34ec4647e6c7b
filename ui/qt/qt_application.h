#pragma once

#include <QApplication>
#include <QIcon>
#include <QWidget>

#include <memory>
#include <string>

#include "ui/qt/callback_gate.h"
#include "ui/qt/desktop_look.h"
#include "ui/toolkit.h"

namespace orvandale::ui::qt {

/// The sizes of the program's own icon that its windows carry: those a title bar (16, and 22
/// in Qt's own Wayland title bar) and a task switcher (32, 48) draw, and, on a screen of twice
/// the pixels or more, those sizes twice over (64, 96). The shell finds the larger ones
/// through the desktop entry in the icon theme.
inline constexpr int programIconSizes[] = {16, 22, 32, 48};
inline constexpr int programIconSizesTwiceOver[] = {64, 96};

/// The program's own icon at `programIconSizes`, and at `programIconSizesTwiceOver` when
/// `pixelRatio` is above 1, built in so that it shows whether or not the icon theme holds it.
/// Loads no image-format plugin, and decodes no larger image than the screen asks for.
QIcon programIcon(qreal pixelRatio);

/// The application object on QApplication. Qt sees no command-line option: the program takes
/// its one argument itself, and no option of Qt's may change what it does.
class QtApplication final : public Application {
 public:
  /// `readSettings` reads the desktop's settings: `readDesktopSettings`, or a test's stand-in.
  explicit QtApplication(const char* programPath, std::function<DesktopSettings()> readSettings = readDesktopSettings);
  ~QtApplication() override;

  void setActivationPolicy(ActivationPolicy policy) override;
  void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) override;
  void run() override;
  void activateIgnoringOtherApps() override;
  void terminate() override;

  std::unique_ptr<Window> makeWindow(double width, double height, WindowStyle style) override;
  std::shared_ptr<Label> makeLabel(std::string_view text) override;
  std::shared_ptr<Label> makeWrappingLabel(std::string_view text) override;
  std::shared_ptr<Spinner> makeSpinner() override;
  std::shared_ptr<Button> makeButton(std::string_view title) override;
  std::shared_ptr<StackView> makeStackView(std::vector<std::shared_ptr<View>> views) override;
  std::unique_ptr<Timer> scheduleRepeatingTimer(std::chrono::milliseconds interval,
                                                std::function<void()> action) override;

  /// The desktop's look as the window follows it.
  DesktopLook& look() const { return *look_; }

 private:
  std::string programPath_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<DesktopLook> look_;
  // Views live here, hidden, from their creation until they are placed in a window: the layer
  // makes them before their window, and Qt owns a widget through its parent alone.
  std::unique_ptr<QWidget> holding_;
  std::weak_ptr<ApplicationDelegate> delegate_;
  ActivationPolicy policy_ = ActivationPolicy::regular;
  CallbackGate gate_;
};

}  // namespace orvandale::ui::qt

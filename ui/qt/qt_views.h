#pragma once

// The toolkit layer's views and timers on Qt 6 Widgets (its windows: qt_window.h). Each element
// wraps a widget that belongs to the Qt object tree: a view's widget is a child of the
// application's holding widget until it is placed in a stack or a window, then of that. The wrappers refer to their
// widgets through QPointer, so a wrapper outliving its widget does nothing rather than crash.

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "ui/qt/callback_gate.h"
#include "ui/qt/desktop_look.h"
#include "ui/qt/eliding_label.h"
#include "ui/qt/spinner_widget.h"
#include "ui/toolkit.h"

class QTimer;

namespace orvandale::ui::qt {

/// A view with a widget behind it.
class QtView {
 public:
  virtual QWidget* widget() const = 0;

 protected:
  ~QtView() = default;
};

/// The widget behind `view`, which must come from this toolkit.
QWidget* widgetOf(const View& view);

/// `text` (UTF-8) as Qt's text.
QString qString(std::string_view text);

/// Points of the layer as whole pixels of Qt's, at the desktop's text scale.
int pixels(double points, const DesktopPreferences& preferences);

/// A view's tie to the desktop's look: `follow` runs now and after every change of the
/// look's preferences, until the tie goes (with the view that holds it).
class LookTie {
 public:
  LookTie(const DesktopLook& look, std::function<void(const DesktopPreferences&)> follow);
  LookTie(const LookTie&) = delete;
  LookTie& operator=(const LookTie&) = delete;
  ~LookTie();

 private:
  QMetaObject::Connection connection_;
};

class QtLabel final : public Label, public QtView {
 public:
  QtLabel(std::string_view text, bool wrapping, QWidget* parent, const DesktopLook& look);
  void setText(std::string_view text) override;
  std::string text() const override;
  void setFont(Font font) override;
  void setMaximumNumberOfLines(int lines) override;
  void setTextColor(TextColor color) override;
  void setTextRole(TextRole role) override;
  QWidget* widget() const override;
  ElidingLabel* label() const { return label_; }

 private:
  QPointer<ElidingLabel> label_;
  std::string text_;  // the text last set, byte for byte
  LookTie look_;
};

class QtSpinner final : public Spinner, public QtView {
 public:
  QtSpinner(QWidget* parent, const DesktopLook& look);
  void setIndeterminate(bool indeterminate) override;
  void startAnimation() override;
  void stopAnimation() override;
  QWidget* widget() const override;
  SpinnerWidget* spinner() const { return spinner_; }

 private:
  QPointer<SpinnerWidget> spinner_;
  LookTie look_;
};

class QtButton final : public Button, public QtView {
 public:
  QtButton(const CallbackGate& gate, std::string_view title, QWidget* parent, const DesktopLook& look);
  void setAction(std::function<void()> action) override;
  /// Showing the button also gives it the keyboard focus and makes it the default button.
  void setHidden(bool hidden) override;
  QWidget* widget() const override;
  QPushButton* button() const { return button_; }

 private:
  const CallbackGate& gate_;
  QPointer<QPushButton> button_;
  LookTie look_;
};

class QtStackView final : public StackView, public QtView {
 public:
  QtStackView(std::vector<std::shared_ptr<View>> views, QWidget* parent, const DesktopLook& look);
  void setOrientation(Orientation orientation) override;
  void setAlignment(Alignment alignment) override;
  void setSpacing(double spacing) override;
  QWidget* widget() const override;

 private:
  void alignViews();

  std::vector<std::shared_ptr<View>> views_;
  QPointer<QWidget> stack_;
  QPointer<QBoxLayout> layout_;
  Orientation orientation_ = Orientation::horizontal;
  Alignment alignment_ = Alignment::center;
  double spacing_ = 8;
  const DesktopLook& desktopLook_;
  LookTie look_;
};

class QtTimer final : public Timer {
 public:
  QtTimer(const CallbackGate& gate, std::chrono::milliseconds interval, std::function<void()> action);
  ~QtTimer() override;

 private:
  std::unique_ptr<QTimer> timer_;
};

/// Brings every layout in `root` up to date now, so that what is drawn next matches the texts
/// just set rather than waiting for the event loop.
void settleLayouts(QWidget* root);

}  // namespace orvandale::ui::qt

#pragma once

// The toolkit layer in memory: no window system, every element's state kept for a test to read,
// the few calls whose order is the program's behaviour listed as they come, and the toolkit's
// callbacks (timer, button, close box, launch) driven by the test. It must outlive every element
// it makes.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace orvandale::ui::memory {

class MemoryToolkit;

/// A call whose order the tests assert, and the element it was made on (the label whose text
/// was set, the window shown); `element` is null for the application's own calls.
struct Call {
  enum class Kind {
    activateConstraints,
    makeKeyAndOrderFront,
    activateIgnoringOtherApps,
    displayIfNeeded,
    windowNumber,
    scheduleRepeatingTimer,
    setText,
    terminate,
  };
  Kind kind;
  const void* element = nullptr;
  bool operator==(const Call&) const = default;
};

class MemoryLabel final : public Label {
 public:
  MemoryLabel(MemoryToolkit& toolkit, std::string_view text, bool wrapping);
  void setText(std::string_view text) override;
  std::string text() const override;
  void setFont(Font font) override;
  void setMaximumNumberOfLines(int lines) override;
  void setTextColor(TextColor color) override;
  void setTextRole(TextRole role) override;

  const bool wrapping;
  std::string shownText;
  Font font{};
  int maximumNumberOfLines = 0;  // 0: no limit
  TextColor textColor = TextColor::label;
  TextRole textRole = TextRole::plain;

 private:
  MemoryToolkit& toolkit_;
};

class MemorySpinner final : public Spinner {
 public:
  MemorySpinner() = default;
  void setIndeterminate(bool indeterminate) override;
  void startAnimation() override;
  void stopAnimation() override;

  bool indeterminate = false;
  bool animating = false;
};

class MemoryButton final : public Button {
 public:
  explicit MemoryButton(std::string_view title);
  void setAction(std::function<void()> action) override;
  void setHidden(bool hidden) override;

  const std::string title;
  std::function<void()> action;
  bool hidden = false;
};

class MemoryStackView final : public StackView {
 public:
  explicit MemoryStackView(std::vector<std::shared_ptr<View>> views);
  void setOrientation(Orientation orientation) override;
  void setAlignment(Alignment alignment) override;
  void setSpacing(double spacing) override;

  const std::vector<std::shared_ptr<View>> views;
  Orientation orientation = Orientation::horizontal;
  Alignment alignment = Alignment::center;
  double spacing = 8;
};

class MemoryContentView final : public ContentView {
 public:
  explicit MemoryContentView(MemoryToolkit& toolkit);
  void addSubview(std::shared_ptr<View> view) override;
  void activateConstraints(std::span<const EdgeConstraint> constraints) override;
  /// Not an image: "drawing" and then the lines of `shows`, each ending in a newline.
  std::optional<std::string> drawPng() override;

  /// What the window shows now, one visible element a line in the order laid out: "label
  /// <text>", "spinner turning" or "spinner still", "button <title>". Records nothing.
  std::vector<std::string> shows() const;

  std::vector<std::shared_ptr<View>> subviews;
  std::vector<EdgeConstraint> constraints;
  int drawings = 0;  // how many times drawPng was asked, whether or not it gave an image

 private:
  MemoryToolkit& toolkit_;
};

class MemoryWindow final : public Window {
 public:
  MemoryWindow(MemoryToolkit& toolkit, double width, double height, WindowStyle style);
  ~MemoryWindow() override;
  void setTitle(std::string_view title) override;
  void setDelegate(std::weak_ptr<WindowDelegate> delegate) override;
  void setReleasedWhenClosed(bool released) override;
  void center() override;
  ContentView* contentView() override;
  void makeKeyAndOrderFront() override;
  void displayIfNeeded() override;
  std::int64_t windowNumber() override;

  const double width;
  const double height;
  const WindowStyle style;
  std::string title;
  std::weak_ptr<WindowDelegate> delegate;
  bool releasedWhenClosed = true;
  bool centered = false;
  bool visible = false;
  int draws = 0;
  const std::int64_t number;

 private:
  MemoryToolkit& toolkit_;
  std::unique_ptr<MemoryContentView> content_;
};

class MemoryTimer final : public Timer {
 public:
  MemoryTimer(MemoryToolkit& toolkit, std::chrono::milliseconds interval, std::function<void()> action);
  ~MemoryTimer() override;

  const std::chrono::milliseconds interval;
  const std::function<void()> action;

 private:
  MemoryToolkit& toolkit_;
};

class MemoryToolkit final : public Application {
 public:
  MemoryToolkit() = default;

  void setActivationPolicy(ActivationPolicy policy) override;
  void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) override;
  /// Tells the delegate `applicationDidFinishLaunching` and returns: later callbacks come from
  /// the test's drivers below.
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

  // Drivers: what the event loop would deliver. None of them reaches the program after
  // `terminate`, as with the real toolkit.

  /// Fires every live timer once, in the order they were scheduled.
  void fireTimers();
  /// The user clicks `button`: its action runs if it is visible.
  void click(MemoryButton& button);
  /// The user asks to close `window` with its close box. True when it closed.
  bool requestClose(MemoryWindow& window);

  // Faults a test can switch on before the element concerned is made or used.
  bool contentViewMissing = false;  // windows made from now on have no content view
  bool drawingFails = false;        // drawPng gives nothing

  /// The calls whose order is the program's behaviour, in the order made, while `recording`.
  std::vector<Call> calls;
  bool recording = true;  // a benchmark switches it off, so that it measures the program only
  /// Told of every call as it is listed: a test can look at the world at that moment.
  std::function<void(const Call& call)> observer;

  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  std::weak_ptr<ApplicationDelegate> delegate;
  bool activated = false;
  bool terminated = false;

  // Every element made so far, in the order made. Windows and timers are listed while alive.
  std::vector<std::shared_ptr<MemoryLabel>> labels;
  std::vector<std::shared_ptr<MemorySpinner>> spinners;
  std::vector<std::shared_ptr<MemoryButton>> buttons;
  std::vector<std::shared_ptr<MemoryStackView>> stackViews;
  std::vector<MemoryWindow*> windows;
  std::vector<MemoryTimer*> timers;

  void record(Call call);

 private:
  friend class MemoryWindow;
  friend class MemoryTimer;
  std::int64_t nextWindowNumber_ = 101;
};

}  // namespace orvandale::ui::memory

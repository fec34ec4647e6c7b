/*
 * Implements the in-memory toolkit. Each element stores what it is told in public fields that
 * tests can read, and the order-sensitive calls go through MemoryToolkit::record into the shared
 * calls list. Windows and timers add themselves to the toolkit's lists when constructed and remove
 * themselves when destroyed, so those lists hold only live ones. The drivers at the end stand in
 * for the event loop and stop delivering once terminate has run.
 */
#include "ui/memory/memory_toolkit.h"

#include <algorithm>

namespace orvandale::ui::memory {

namespace {

// Turns one element into text lines, and for a stack its nested elements depth-first. A hidden
// button adds nothing, and a view of none of these four types is skipped. For example, a stack
// holding a label "Installing" and a hidden button gives the single line "label Installing".
void drawInto(const View& view, std::vector<std::string>& out) {
  if (const auto* label = dynamic_cast<const MemoryLabel*>(&view)) {
    out.push_back("label " + label->shownText);
  } else if (const auto* spinner = dynamic_cast<const MemorySpinner*>(&view)) {
    out.push_back(spinner->animating ? "spinner turning" : "spinner still");
  } else if (const auto* button = dynamic_cast<const MemoryButton*>(&view)) {
    if (!button->hidden) out.push_back("button " + button->title);
  } else if (const auto* stack = dynamic_cast<const MemoryStackView*>(&view)) {
    for (const auto& inner : stack->views) drawInto(*inner, out);
  }
}

}  // namespace

MemoryLabel::MemoryLabel(MemoryToolkit& toolkit, std::string_view text, bool wrapping)
    : wrapping(wrapping), shownText(text), toolkit_(toolkit) {}

void MemoryLabel::setText(std::string_view text) {
  shownText = text;
  // Recorded after the text is stored, so an observer called from record already sees the new
  // text.
  toolkit_.record({Call::Kind::setText, this});
}

std::string MemoryLabel::text() const { return shownText; }

void MemoryLabel::setFont(Font value) { font = value; }

void MemoryLabel::setMaximumNumberOfLines(int lines) { maximumNumberOfLines = lines; }

void MemoryLabel::setTextColor(TextColor color) { textColor = color; }

void MemoryLabel::setTextRole(TextRole role) { textRole = role; }

void MemorySpinner::setIndeterminate(bool value) { indeterminate = value; }

void MemorySpinner::startAnimation() {
  // Only an indeterminate spinner starts turning; calling startAnimation before
  // setIndeterminate(true) leaves it still.
  if (indeterminate) animating = true;
}

void MemorySpinner::stopAnimation() { animating = false; }

MemoryButton::MemoryButton(std::string_view title) : title(title) {}

void MemoryButton::setAction(std::function<void()> value) { action = std::move(value); }

void MemoryButton::setHidden(bool value) { hidden = value; }

MemoryStackView::MemoryStackView(std::vector<std::shared_ptr<View>> views) : views(std::move(views)) {}

void MemoryStackView::setOrientation(Orientation value) { orientation = value; }

void MemoryStackView::setAlignment(Alignment value) { alignment = value; }

void MemoryStackView::setSpacing(double value) { spacing = value; }

MemoryContentView::MemoryContentView(MemoryToolkit& toolkit) : toolkit_(toolkit) {}

void MemoryContentView::addSubview(std::shared_ptr<View> view) { subviews.push_back(std::move(view)); }

void MemoryContentView::activateConstraints(std::span<const EdgeConstraint> added) {
  constraints.insert(constraints.end(), added.begin(), added.end());
  toolkit_.record({Call::Kind::activateConstraints, this});
}

std::optional<std::string> MemoryContentView::drawPng() {
  ++drawings;
  if (toolkit_.drawingFails) return std::nullopt;
  std::string drawing = "drawing\n";
  for (const std::string& line : shows()) drawing += line + "\n";
  return drawing;
}

std::vector<std::string> MemoryContentView::shows() const {
  std::vector<std::string> lines;
  for (const auto& view : subviews) drawInto(*view, lines);
  return lines;
}

// Takes the next window number from the toolkit (101 for the first window, then 102). It makes its
// own content view unless contentViewMissing is set at this moment; the flag does not affect
// windows already made.
MemoryWindow::MemoryWindow(MemoryToolkit& toolkit, double width, double height, WindowStyle style)
    : width(width),
      height(height),
      style(style),
      number(toolkit.nextWindowNumber_++),
      toolkit_(toolkit),
      content_(toolkit.contentViewMissing ? nullptr : std::make_unique<MemoryContentView>(toolkit)) {
  // Listed so tests can reach the window through toolkit.windows. The destructor removes the
  // entry, because the toolkit holds only the raw pointer.
  toolkit_.windows.push_back(this);
}

MemoryWindow::~MemoryWindow() { std::erase(toolkit_.windows, this); }

void MemoryWindow::setTitle(std::string_view value) { title = value; }

void MemoryWindow::setDelegate(std::weak_ptr<WindowDelegate> value) { delegate = std::move(value); }

void MemoryWindow::setReleasedWhenClosed(bool value) { releasedWhenClosed = value; }

void MemoryWindow::center() { centered = true; }

ContentView* MemoryWindow::contentView() { return content_.get(); }

void MemoryWindow::makeKeyAndOrderFront() {
  visible = true;
  toolkit_.record({Call::Kind::makeKeyAndOrderFront, this});
}

void MemoryWindow::displayIfNeeded() {
  ++draws;
  toolkit_.record({Call::Kind::displayIfNeeded, this});
}

std::int64_t MemoryWindow::windowNumber() {
  toolkit_.record({Call::Kind::windowNumber, this});
  return number;
}

MemoryTimer::MemoryTimer(MemoryToolkit& toolkit, std::chrono::milliseconds interval, std::function<void()> action)
    : interval(interval), action(std::move(action)), toolkit_(toolkit) {
  toolkit_.timers.push_back(this);
}

// Removing itself lets fireTimers notice a timer destroyed partway through a round and skip it.
MemoryTimer::~MemoryTimer() { std::erase(toolkit_.timers, this); }

void MemoryToolkit::setActivationPolicy(ActivationPolicy policy) { activationPolicy = policy; }

void MemoryToolkit::setDelegate(std::weak_ptr<ApplicationDelegate> value) { delegate = std::move(value); }

void MemoryToolkit::run() {
  // The delegate is told only while it is alive and terminate has not run; calling run again tells
  // it again.
  if (auto launched = delegate.lock(); launched && !terminated) launched->applicationDidFinishLaunching();
}

void MemoryToolkit::activateIgnoringOtherApps() {
  activated = true;
  record({Call::Kind::activateIgnoringOtherApps});
}

void MemoryToolkit::terminate() {
  terminated = true;
  record({Call::Kind::terminate});
}

std::unique_ptr<Window> MemoryToolkit::makeWindow(double width, double height, WindowStyle style) {
  return std::make_unique<MemoryWindow>(*this, width, height, style);
}

std::shared_ptr<Label> MemoryToolkit::makeLabel(std::string_view text) {
  // The toolkit keeps a shared reference to each label it makes, so tests can still read the label
  // through labels after the program lets go of it.
  return labels.emplace_back(std::make_shared<MemoryLabel>(*this, text, false));
}

std::shared_ptr<Label> MemoryToolkit::makeWrappingLabel(std::string_view text) {
  return labels.emplace_back(std::make_shared<MemoryLabel>(*this, text, true));
}

std::shared_ptr<Spinner> MemoryToolkit::makeSpinner() {
  return spinners.emplace_back(std::make_shared<MemorySpinner>());
}

std::shared_ptr<Button> MemoryToolkit::makeButton(std::string_view title) {
  return buttons.emplace_back(std::make_shared<MemoryButton>(title));
}

std::shared_ptr<StackView> MemoryToolkit::makeStackView(std::vector<std::shared_ptr<View>> views) {
  return stackViews.emplace_back(std::make_shared<MemoryStackView>(std::move(views)));
}

std::unique_ptr<Timer> MemoryToolkit::scheduleRepeatingTimer(std::chrono::milliseconds interval,
                                                             std::function<void()> action) {
  auto timer = std::make_unique<MemoryTimer>(*this, interval, std::move(action));
  record({Call::Kind::scheduleRepeatingTimer, timer.get()});
  return timer;
}
void MemoryToolkit::fireTimers() {
  // Iterates over a copy, because an action may destroy a timer or schedule a new one and so
  // change timers. A timer scheduled during a round first fires in the next round.
  const std::vector<MemoryTimer*> firing = timers;
  for (MemoryTimer* timer : firing) {
    // Checked before each timer, so a timer whose action calls terminate stops the rest of the
    // round.
    if (terminated) return;
    // A timer let go of by an earlier firing in this round does not fire.
    if (std::find(timers.begin(), timers.end(), timer) != timers.end()) timer->action();
  }
}

void MemoryToolkit::click(MemoryButton& button) {
  if (terminated || button.hidden || !button.action) return;
  button.action();
}

bool MemoryToolkit::requestClose(MemoryWindow& window) {
  // A window that is hidden or was never shown cannot be closed, so windowWillClose comes at most
  // once per showing.
  if (terminated || !window.visible) return false;
  if (!window.style.closable) return false;
  auto asked = window.delegate.lock();
  // With no live delegate the close goes ahead without asking. A delegate that answers false keeps
  // the window visible and gets no windowWillClose.
  if (asked && !asked->windowShouldClose()) return false;
  // Hidden before windowWillClose is sent, so the delegate already sees the window as not visible.
  window.visible = false;
  if (asked) asked->windowWillClose();
  return true;
}

void MemoryToolkit::record(Call call) {
  // With recording off, nothing is listed and the observer is not called either.
  if (!recording) return;
  calls.push_back(call);
  if (observer) observer(calls.back());
}

}  // namespace orvandale::ui::memory

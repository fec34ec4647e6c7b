#include "ui/qt/qt_window.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <cmath>

#include "ui/qt/desktop_look.h"
#include "ui/qt/eliding_label.h"
#include "ui/qt/workarounds/normal_state.h"
#include "ui/qt/workarounds/qt_messages.h"

namespace orvandale::ui::qt {

// Content view

// The content view holds its subviews in a column inside the margins its constraints give: a
// view pinned to the leading and trailing edges takes the width between them, and one pinned
// at the top stands that far below it. Nothing reaches the bottom edge: the stretch below
// takes the rest of the height, so the column is as tall as its contents. (The window has one
// subview, pinned to all three.)
QtContentView::QtContentView(QWidget* content, const DesktopLook& look)
    : content_(content),
      layout_(new QVBoxLayout(content)),
      desktopLook_(look),
      look_(look, [this](const DesktopPreferences& preferences) { applyMargins(preferences); }) {
  layout_->setSpacing(0);
  layout_->setSizeConstraint(QLayout::SetNoConstraint);
  layout_->addStretch();
}

void QtContentView::addSubview(std::shared_ptr<View> view) {
  QWidget* child = widgetOf(*view);
  child->setParent(content_);
  layout_->insertWidget(layout_->count() - 1, child);
  if (content_->isVisible()) child->show();
  subviews_.push_back(std::move(view));
}

void QtContentView::activateConstraints(std::span<const EdgeConstraint> constraints) {
  constraints_.insert(constraints_.end(), constraints.begin(), constraints.end());
  applyMargins(desktopLook_.preferences());
}

void QtContentView::applyMargins(const DesktopPreferences& preferences) {
  if (!layout_) return;
  // Leading and trailing are left and right, the other way round in a window laid out from
  // right to left (a layout's margins are not mirrored by Qt).
  const bool mirrored = content_->isRightToLeft();
  QMargins margins;
  for (const EdgeConstraint& constraint : constraints_) {
    const int distance = pixels(std::abs(constraint.constant), preferences);
    switch (constraint.edge) {
      case Edge::leading: mirrored ? margins.setRight(distance) : margins.setLeft(distance); break;
      case Edge::trailing: mirrored ? margins.setLeft(distance) : margins.setRight(distance); break;
      case Edge::top: margins.setTop(distance); break;
    }
  }
  layout_->setContentsMargins(margins);
  layout_->activate();
}

std::optional<std::string> QtContentView::drawPng() {
  if (!content_) return std::nullopt;
  settleLayouts(content_);
  const QPixmap pixmap = content_->grab();
  if (pixmap.isNull()) return std::nullopt;
  // The image says how large it is meant to be seen: 96 dots per inch at a device pixel
  // ratio of 1, twice as many at 2, so that a viewer shows it at the window's size.
  QImage image = pixmap.toImage();
  const int dotsPerMetre = qRound(96 / 0.0254 * pixmap.devicePixelRatio());
  image.setDotsPerMeterX(dotsPerMetre);
  image.setDotsPerMeterY(dotsPerMetre);
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
  return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

// Window

WindowWidget::WindowWidget(QSize size, std::function<bool()> shouldClose, std::function<void()> willClose,
                           const DesktopLook& look)
    : QWidget(nullptr, Qt::Window),
      ownSize_(size),
      shouldClose_(std::move(shouldClose)),
      willClose_(std::move(willClose)),
      look_(look) {}

void WindowWidget::fitToScreen() {
  // A window asked into a state that fills the screen is at the compositor's size for a moment
  // (normal_state.h), and comes back to its own.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const DesktopPreferences& preferences = look_.preferences();
  QSize wanted(pixels(ownSize_.width(), preferences), pixels(ownSize_.height(), preferences));
  if (QScreen* placed = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
    // The frame is known once the window manager has framed the window; before, the content
    // alone must fit.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    wanted = wanted.boundedTo(placed->availableGeometry().size() - frame);
    fittedFrame_ = frame;
  }
  setFixedSize(wanted);
  fitContent();
}

void WindowWidget::fitContent() {
  QLayout* column = layout();
  if (column == nullptr) return;
  settleLayouts(this);
  // A button that is hidden now may appear later, below the labels: its room is kept.
  int hiddenButtons = 0;
  for (const QPushButton* button : findChildren<QPushButton*>()) {
    const QLayout* around = button->parentWidget() != nullptr ? button->parentWidget()->layout() : nullptr;
    if (button->isHidden())
      hiddenButtons += button->sizeHint().height() + (around ? std::max(0, around->spacing()) : 0);
  }
  for (ElidingLabel* label : findChildren<ElidingLabel*>()) {
    if (!label->isWrapping() || label->maximumLines() == 0) continue;
    // What the rest of the content takes stays as it is; the label gets what is left, in whole
    // lines, and at least one: its text does not change how many lines it may have.
    const int others = column->totalHeightForWidth(width()) - label->heightForWidth(label->width()) + hiddenButtons;
    const int lines = (height() - others) / std::max(1, label->lineHeight());
    label->setLineBudget(lines >= label->maximumLines() ? 0 : std::max(1, lines));
    settleLayouts(this);
  }
}

void WindowWidget::closeEvent(QCloseEvent* event) {
  if (!shouldClose_()) {
    event->ignore();
    return;
  }
  event->accept();
  willClose_();
}

// Before a window is shown its frame is unknown, and a window centred by its content area
// alone ends up with the frame's title bar pushing it below the centre. The window manager
// tells the frame when it frames the window; the move that follows puts the frame itself in
// the middle. It happens once: a window the user has moved is theirs to place.
void WindowWidget::centerFramed() {
  centeringFrame_ = !isVisible() || frameGeometry().size() == size();
  moveFrameToCenter();
}

void WindowWidget::moveFrameToCenter() {
  QScreen* placed = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (placed == nullptr) return;
  // Only the frame's size matters: frameGeometry's position is where the frame was last seen.
  QRect frame = frameGeometry();
  frame.moveCenter(placed->availableGeometry().center());
  move(frame.topLeft());
}

void WindowWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The frame the window manager gave may leave the window too large for the screen.
  if (isVisible() && frameGeometry().size() - size() != fittedFrame_) fitToScreen();
  if (centeringFrame_ && isVisible() && frameGeometry().size() != size()) {
    centeringFrame_ = false;
    moveFrameToCenter();
  }
}

QtWindow::QtWindow(const CallbackGate& gate, int width, int height, WindowStyle style, bool accessory,
                   DesktopLook& look)
    : gate_(gate),
      widget_(std::make_unique<WindowWidget>(
          QSize(width, height), [this] { return shouldClose(); }, [this] { willClose(); }, look)) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (style.titled) flags |= Qt::WindowTitleHint;
  if (style.closable) flags |= Qt::WindowCloseButtonHint;
  if (style.miniaturizable) flags |= Qt::WindowMinimizeButtonHint;
  widget_->setWindowFlags(flags);
  keepNormalStateOnWayland(widget_.get());
  if (accessory) {
    widget_->setContextMenuPolicy(Qt::NoContextMenu);
  }
  content_ = std::make_unique<QtContentView>(widget_.get(), look);
  look_ = std::make_unique<LookTie>(look, [widget = QPointer<WindowWidget>(widget_.get())](const DesktopPreferences&) {
    if (widget) widget->fitToScreen();
  });
}

// The content view's subviews go before the widget that holds their widgets.
QtWindow::~QtWindow() {
  look_.reset();
  content_.reset();
}

void QtWindow::setTitle(std::string_view title) {
  if (widget_) widget_->setWindowTitle(qString(title));
}

void QtWindow::setDelegate(std::weak_ptr<WindowDelegate> delegate) { delegate_ = std::move(delegate); }

// The program ends as its window closes, and nothing frees the window before: whether it would
// be released changes nothing here.
void QtWindow::setReleasedWhenClosed(bool) {}

void QtWindow::center() {
  if (widget_) widget_->centerFramed();
}

ContentView* QtWindow::contentView() { return widget_ ? content_.get() : nullptr; }

void QtWindow::makeKeyAndOrderFront() {
  if (!widget_) return;
  widget_->fitToScreen();
  widget_->show();
  windowShown();
  widget_->raise();
  widget_->activateWindow();
}

void QtWindow::displayIfNeeded() {
  if (!widget_) return;
  settleLayouts(widget_.get());
  widget_->repaint();
}

// X11 gives every window a number of the whole display, its id. Wayland has no such number:
// a window is known only to the compositor and the client that made it, and what Qt returns
// as its id means nothing outside this process, so the window number there is 0, which no
// X11 window has.
std::int64_t QtWindow::windowNumber() {
  if (!widget_ || onWayland()) return 0;
  return static_cast<std::int64_t>(widget_->winId());
}

bool QtWindow::shouldClose() {
  if (!gate_.open()) return false;
  auto delegate = delegate_.lock();
  return !delegate || delegate->windowShouldClose();
}

void QtWindow::willClose() {
  if (auto delegate = delegate_.lock()) delegate->windowWillClose();
}

}  // namespace orvandale::ui::qt

#include "ui/qt/qt_window.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cmath>

#include "ui/qt/desktop_look.h"
#include "ui/qt/normal_state.h"
#include "ui/qt/qt_application.h"

namespace orvandale::ui::qt {

// Content view

// The content view holds its subviews in a column inside the margins its constraints give: a
// view pinned to the leading and trailing edges takes the width between them, and one pinned
// at the top stands that far below it. Nothing reaches the bottom edge: the stretch below
// takes the rest of the height, so the column is as tall as its contents. (The window has one
// subview, pinned to all three.)
QtContentView::QtContentView(QWidget* content) : content_(content), layout_(new QVBoxLayout(content)) {
  layout_->setContentsMargins(0, 0, 0, 0);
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
  // Leading and trailing are left and right, the other way round in a window laid out from
  // right to left (a layout's margins are not mirrored by Qt).
  const bool mirrored = content_->isRightToLeft();
  QMargins margins = layout_->contentsMargins();
  for (const EdgeConstraint& constraint : constraints) {
    const int distance = pixels(std::abs(constraint.constant));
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
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
  return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

// Window

WindowWidget::WindowWidget(std::function<bool()> shouldClose, std::function<void()> willClose)
    : QWidget(nullptr, Qt::Window), shouldClose_(std::move(shouldClose)), willClose_(std::move(willClose)) {}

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
  if (centeringFrame_ && isVisible() && frameGeometry().size() != size()) {
    centeringFrame_ = false;
    moveFrameToCenter();
  }
}

QtWindow::QtWindow(const QtApplication& application, int width, int height, WindowStyle style)
    : application_(application),
      widget_(std::make_unique<WindowWidget>([this] { return shouldClose(); }, [this] { willClose(); })) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (style.titled) flags |= Qt::WindowTitleHint;
  if (style.closable) flags |= Qt::WindowCloseButtonHint;
  if (style.miniaturizable) flags |= Qt::WindowMinimizeButtonHint;
  widget_->setWindowFlags(flags);
  widget_->setFixedSize(width, height);
  keepNormalStateOnWayland(widget_.get());
  if (application_.activationPolicy() == ActivationPolicy::accessory) {
    widget_->setContextMenuPolicy(Qt::NoContextMenu);
  }
  content_ = std::make_unique<QtContentView>(widget_.get());
}

// The content view's subviews go before the widget that holds their widgets.
QtWindow::~QtWindow() { content_.reset(); }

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
  if (application_.terminated()) return false;
  auto delegate = delegate_.lock();
  return !delegate || delegate->windowShouldClose();
}

void QtWindow::willClose() {
  if (auto delegate = delegate_.lock()) delegate->windowWillClose();
}

}  // namespace orvandale::ui::qt

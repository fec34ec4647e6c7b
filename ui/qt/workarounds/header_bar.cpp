// The header bar of GNOME's dialogs as the title bar of a fixed-size window, drawn by Qt's
// Wayland client where the compositor draws no title bar (GNOME's Wayland session). Qt paints
// it into the window's own buffer at the buffer's scale, and tells the compositor that the
// window's geometry stops where the shadow begins. Its measures are those of GNOME 43's GTK 3
// dialogs (zenity beside the program in the same session): a 37-pixel bar with its bottom
// line, top corners of radius 8, a bold title centred on the window, the buttons GNOME's
// button layout names among those the window has (close, and minimise when the layout has
// it; never maximise), and GTK's shadow around it all.
//
// This uses Qt's private decoration interface (QtWaylandClient::QWaylandAbstractDecoration,
// declared in third_party/qtwaylandclient as Qt 6.4.2 declares it), which holds only for the
// Qt it was built against: the package depends on exactly that Qt.

#include "ui/qt/workarounds/header_bar.h"

#include <QtWaylandClient/private/qwaylandabstractdecoration_p.h>
#include <QtWaylandClient/private/qwaylanddecorationplugin_p.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/qt/workarounds/gnome_settings.h"

namespace orvandale::ui::qt {

namespace {

using QtWaylandClient::QWaylandAbstractDecoration;
using QtWaylandClient::QWaylandInputDevice;

constexpr int barHeight = 37;  // the bar with its bottom line
constexpr qreal cornerRadius = 8;
constexpr int buttonSize = 24;
constexpr int barPadding = 6;  // around the buttons
constexpr int buttonSpacing = 6;
constexpr qreal glyphSize = 8;
// GTK's window shadow, 0 3px 9px 1px: how far it reaches beyond the window on each side.
constexpr QMargins shadow(10, 7, 10, 13);

enum class Button { close, minimize };

// The colours of GNOME's header bar: a light gradient, or the dark variant's.
struct Colours {
  QColor top, bottom, highlight, line, title, backdrop, backdropTitle, backdropLine;
};

Colours coloursFor(bool dark) {
  if (dark) {
    return {QColor(48, 48, 48),    QColor(40, 40, 40), QColor(62, 62, 62),    QColor(27, 27, 27),
            QColor(238, 238, 236), QColor(53, 53, 53), QColor(145, 145, 144), QColor(32, 32, 32)};
  }
  return {QColor(225, 222, 219), QColor(218, 214, 210), QColor(249, 248, 248), QColor(191, 184, 177),
          QColor(46, 52, 54),    QColor(246, 245, 244), QColor(146, 149, 149), QColor(213, 208, 204)};
}

// The buttons GNOME's layout ("appmenu:minimize,close") puts on each side of the bar, outermost
// last on the right and first on the left, keeping only those this window offers.
struct Layout {
  std::vector<Button> left;
  std::vector<Button> right;
};

Layout buttonLayout(bool minimizable) {
  const ButtonLayout setting = gnomeButtonLayout();
  const auto buttons = [minimizable](const std::vector<std::string>& names) {
    std::vector<Button> side;
    for (const std::string& name : names) {
      if (name == "close") side.push_back(Button::close);
      if (name == "minimize" && minimizable) side.push_back(Button::minimize);
    }
    return side;
  };
  return {buttons(setting.left), buttons(setting.right)};
}

class HeaderBar final : public QWaylandAbstractDecoration {
 public:
  // Light or dark is decided by the program's look (desktop_look.cpp), which gives the
  // application its palette and changes it when the desktop's colour scheme changes; the bar,
  // a plugin apart from the program, follows that palette, so that it never differs from the
  // window below it. A changed palette repaints the window, and the bar with it.
  HeaderBar() { QCoreApplication::instance()->installEventFilter(this); }
  ~HeaderBar() override {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) update();
    return QWaylandAbstractDecoration::eventFilter(watched, event);
  }

  QMargins margins(MarginsType type) const override {
    const QMargins bar(0, barHeight, 0, 0);
    switch (type) {
      case ShadowsOnly: return shadow;
      case ShadowsExcluded: return bar;
      case Full: break;
    }
    return shadow + bar;
  }

  bool handleMouse(QWaylandInputDevice* device, const QPointF& local, const QPointF&, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers) override {
    const QRectF bar = barRect();
    if (local.y() >= bar.bottom() && frame().contains(local)) {
      setMouseButtons(buttons);
      return false;  // the window's own content
    }
    const std::optional<Button> over = buttonAt(local);
    if (isLeftClicked(buttons)) {
      pressed_ = over;
      if (!over && bar.contains(local)) startMove(device, buttons);
    } else if (isLeftReleased(buttons)) {
      if (pressed_ && pressed_ == over) press(*over);
      pressed_.reset();
    } else if (isRightClicked(buttons) && bar.contains(local)) {
      showWindowMenu(device);
    }
    setMouseButtons(buttons);
    return true;  // the bar, or the shadow around the window, which takes no clicks
  }

  bool handleTouch(QWaylandInputDevice* device, const QPointF& local, const QPointF&, QEventPoint::State state,
                   Qt::KeyboardModifiers) override {
    if (state != QEventPoint::Pressed || !barRect().contains(local)) return false;
    if (const std::optional<Button> over = buttonAt(local)) {
      press(*over);
    } else {
      startMove(device, Qt::LeftButton);
    }
    return true;
  }

 protected:
  void paint(QPaintDevice* device) override {
    QPainter painter(device);
    painter.setRenderHint(QPainter::Antialiasing);
    // The compositor's word, which Qt's own focus window follows only later.
    const bool active = window()->handle() != nullptr && window()->handle()->isActive();
    paintShadow(painter, active);

    const Colours colours = coloursFor(QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
    const QRectF bar = barRect();
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(bar, cornerRadius, cornerRadius);
    shape.addRect(bar.adjusted(0, cornerRadius, 0, 0));
    if (active) {
      QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
      gradient.setColorAt(0, colours.top);
      gradient.setColorAt(1, colours.bottom);
      painter.fillPath(shape, gradient);
      // The light edge along the top, inside the rounded corners.
      painter.save();
      painter.setClipPath(shape);
      painter.fillRect(QRectF(bar.left(), bar.top(), bar.width(), 1), colours.highlight);
      painter.restore();
    } else {
      painter.fillPath(shape, colours.backdrop);
    }
    painter.fillRect(QRectF(bar.left(), bar.bottom() - 1, bar.width(), 1),
                     active ? colours.line : colours.backdropLine);

    const QColor ink = active ? colours.title : colours.backdropTitle;
    paintTitle(painter, ink);
    for (const auto& [button, place] : buttonPlaces()) paintButton(painter, button, place, ink);
  }

 private:
  // The window's geometry for the compositor: the bar and the content, without the shadow.
  QRectF frame() const {
    return QRectF(shadow.left(), shadow.top(), window()->width(), window()->height() + barHeight);
  }
  QRectF barRect() const {
    const QRectF f = frame();
    return QRectF(f.left(), f.top(), f.width(), barHeight);
  }

  // Read once, when the window first needs its bar: the window's flags are set by then.
  const Layout& layout() const {
    if (!layout_) layout_ = buttonLayout(window()->flags().testFlag(Qt::WindowMinimizeButtonHint));
    return *layout_;
  }

  // Each button's place, from the outer edges inwards.
  std::vector<std::pair<Button, QRectF>> buttonPlaces() const {
    const QRectF bar = barRect();
    const Layout& layout = this->layout();
    std::vector<std::pair<Button, QRectF>> places;
    const qreal top = bar.top() + (barHeight - 1 - buttonSize) / 2.0;
    qreal x = bar.left() + barPadding;
    for (const Button button : layout.left) {
      places.emplace_back(button, QRectF(x, top, buttonSize, buttonSize));
      x += buttonSize + buttonSpacing;
    }
    x = bar.right() - barPadding - buttonSize;
    for (auto button = layout.right.rbegin(); button != layout.right.rend(); ++button) {
      places.emplace_back(*button, QRectF(x, top, buttonSize, buttonSize));
      x -= buttonSize + buttonSpacing;
    }
    return places;
  }

  std::optional<Button> buttonAt(const QPointF& point) const {
    for (const auto& [button, place] : buttonPlaces()) {
      if (place.contains(point)) return button;
    }
    return std::nullopt;
  }

  void press(Button button) {
    if (button == Button::close) {
      // The window decides: it refuses while closing is not allowed.
      QWindowSystemInterface::handleCloseEvent(window());
    } else {
      window()->setWindowState(Qt::WindowMinimized);
    }
  }

  void paintShadow(QPainter& painter, bool active) const {
    // Layers of a rounded rectangle growing outwards, each a little fainter: GTK's blurred
    // shadow, offset downwards, and its one-pixel outline around the window.
    const QRectF f = frame();
    const int reach = active ? 9 : 5;
    const qreal strength = active ? 0.5 : 0.25;
    painter.save();
    painter.setPen(Qt::NoPen);
    QPainterPath window;
    window.addRoundedRect(f, cornerRadius, cornerRadius);
    QPainterPath surface;
    surface.addRect(QRectF(0, 0, f.right() + shadow.right(), f.bottom() + shadow.bottom()));
    painter.setClipPath(surface.subtracted(window));
    for (int step = reach; step >= 1; --step) {
      const qreal fall = 1.0 - static_cast<qreal>(step) / (reach + 1);
      QColor colour(0, 0, 0);
      colour.setAlphaF(static_cast<float>(strength * fall * fall / reach * 2.2));
      painter.setBrush(colour);
      const QRectF layer = f.adjusted(-step + 1, -step + 1 + (active ? 3 : 2), step - 1, step - 1 + (active ? 3 : 2));
      painter.drawRoundedRect(layer, cornerRadius + step, cornerRadius + step);
    }
    QColor outline(0, 0, 0);
    outline.setAlphaF(0.23f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    QPainterPath edge;
    edge.setFillRule(Qt::WindingFill);
    edge.addRoundedRect(f.adjusted(-0.5, -0.5, 0.5, 0.5), cornerRadius + 0.5, cornerRadius + 0.5);
    painter.drawPath(edge);
    painter.restore();
  }

  void paintTitle(QPainter& painter, const QColor& ink) const {
    const QString title = window()->title();
    if (title.isEmpty()) return;
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(ink);
    // Centred on the window; kept clear of the buttons, and shortened with "…" when it cannot be.
    const QRectF bar = barRect().adjusted(0, 0, 0, -1);
    const std::size_t widest = std::max(layout().left.size(), layout().right.size());
    const qreal clear = barPadding + static_cast<qreal>(widest) * (buttonSize + buttonSpacing);
    const QRectF room = bar.adjusted(clear, 0, -clear, 0);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(title, Qt::ElideRight, room.width());
    painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine, shown);
  }

  static void paintButton(QPainter& painter, Button button, const QRectF& place, const QColor& ink) {
    const QPointF centre = place.center();
    const QRectF glyph(centre.x() - glyphSize / 2, centre.y() - glyphSize / 2, glyphSize, glyphSize);
    painter.save();
    painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::FlatCap));
    if (button == Button::close) {
      painter.drawLine(glyph.topLeft(), glyph.bottomRight());
      painter.drawLine(glyph.bottomLeft(), glyph.topRight());
    } else {
      painter.drawLine(QPointF(glyph.left(), glyph.bottom() - 0.75), QPointF(glyph.right(), glyph.bottom() - 0.75));
    }
    painter.restore();
  }

  mutable std::optional<Layout> layout_;
  std::optional<Button> pressed_;
};

class HeaderBarPlugin final : public QtWaylandClient::QWaylandDecorationPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QWaylandDecorationFactoryInterface_iid FILE "header_bar.json")

 public:
  QWaylandAbstractDecoration* create(const QString&, const QStringList&) override { return new HeaderBar(); }
};

}  // namespace

}  // namespace orvandale::ui::qt

#include "header_bar.moc"

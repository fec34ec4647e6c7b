#include "ui/qt/padded_button.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace orvandale::ui::qt {

namespace {

// The room on each side of the label, in lines of its font: about what GNOME's and KDE's
// buttons give a label at the desktop's normal size.
constexpr double sideRoom = 0.6;
constexpr double topRoom = 0.3;

}  // namespace

PaddedButton::PaddedButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QSize PaddedButton::sizeHint() const {
  const QSize styled = QPushButton::sizeHint();
  const QFontMetrics metrics(font());
  // The label as it is drawn: its shaped width, and its ink where marks reach beyond it.
  const QSize label = metrics.size(Qt::TextShowMnemonic, text()).expandedTo(metrics.boundingRect(text()).size());
  const int side = static_cast<int>(std::lround(metrics.height() * sideRoom));
  const int top = static_cast<int>(std::lround(metrics.height() * topRoom));
  return styled.expandedTo(QSize(label.width() + 2 * side, label.height() + 2 * top));
}

QSize PaddedButton::minimumSizeHint() const { return sizeHint(); }

}  // namespace orvandale::ui::qt

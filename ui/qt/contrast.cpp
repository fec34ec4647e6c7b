#include "ui/qt/contrast.h"

#include <algorithm>
#include <cmath>

namespace orvandale::ui::qt {

namespace {

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// What the floors add to WCAG's figures: a colour chosen exactly at 4.5 can measure 4.49 once
// it is rounded to 8 bits and drawn.
constexpr double spare = 0.15;

}  // namespace

double relativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double first = relativeLuminance(a);
  const double second = relativeLuminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor mixed(const QColor& ink, const QColor& background, double amount) {
  const QColor from = ink.toRgb();
  const QColor to = background.toRgb();
  const auto channel = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

QColor softenedInk(const QColor& ink, const QColor& background, double ratio) {
  const QColor opaqueInk = mixed(ink, background, 0);
  if (contrastRatio(opaqueInk, background) <= ratio) return opaqueInk;
  // The contrast falls steadily as the colour moves from the ink to the background: the
  // furthest move that keeps `ratio` is found by halving, on the colours as they are rounded.
  double reaches = 0;
  double fails = 1;
  for (int step = 0; step < 16; ++step) {
    const double middle = (reaches + fails) / 2;
    (contrastRatio(mixed(ink, background, middle), background) >= ratio ? reaches : fails) = middle;
  }
  return mixed(ink, background, reaches);
}

ContrastFloor contrastFloor(bool highContrast) {
  return highContrast ? ContrastFloor{7 + spare, 4.5 + spare} : ContrastFloor{4.5 + spare, 3 + spare};
}

}  // namespace orvandale::ui::qt

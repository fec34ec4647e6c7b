#pragma once

// Contrast as WCAG 2 measures it, and the colours the window derives from its palette so that
// every text and graphic stands out from the window's background by at least a given ratio.

#include <QColor>

namespace orvandale::ui::qt {

/// The relative luminance of an sRGB colour (0 for black, 1 for white); alpha is ignored.
double relativeLuminance(const QColor& colour);

/// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black and white).
double contrastRatio(const QColor& a, const QColor& b);

/// The colour on the line from `ink` to `background` that lies as close to `background` as it
/// can while still standing at least `ratio` to 1 against it: a softer shade of `ink`. `ink`
/// itself when even `ink` does not reach `ratio`. Both are taken as opaque.
QColor softenedInk(const QColor& ink, const QColor& background, double ratio);

/// `ink` moved towards `background` by `amount` (0: `ink`, 1: `background`), opaque.
QColor mixed(const QColor& ink, const QColor& background, double amount);

/// The least contrast the window gives each kind of thing it draws (WCAG 2.1's 1.4.3, 1.4.6 and
/// 1.4.11), with a little to spare for the rounding of anti-aliased pixels.
struct ContrastFloor {
  double text;     // the secondary text: 4.5, or 7 in high contrast
  double graphic;  // the spinner's faintest spoke: 3, or 4.5 in high contrast
};
ContrastFloor contrastFloor(bool highContrast);

}  // namespace orvandale::ui::qt

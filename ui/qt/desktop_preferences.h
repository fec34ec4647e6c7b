#pragma once

// What the person set on their desktop for their eyes, read where each desktop keeps it, and
// what the window makes of it: the size of its text, light or dark, high contrast, and whether
// anything may move. The rules are pure functions of what was read, so that each desktop's
// case is tested from a table; the reading is in desktop_look.cpp.

#include <optional>
#include <string>
#include <string_view>

namespace orvandale::ui::qt {

/// The desktop's settings as read, each absent where it was not found.
struct DesktopSettings {
  enum class Desktop { gnome, kde, other };
  Desktop desktop = Desktop::other;
  /// Qt draws on an X11 display: it sizes the whole window by Xft.dpi itself, and the GNOME
  /// settings daemon puts the text scaling factor into Xft.dpi there.
  bool x11 = false;

  // GNOME (GSettings)
  std::optional<double> textScalingFactor;  // org.gnome.desktop.interface text-scaling-factor
  std::optional<std::string> colorScheme;   // org.gnome.desktop.interface color-scheme
  std::optional<std::string> gtkTheme;      // org.gnome.desktop.interface gtk-theme
  std::optional<bool> highContrast;         // org.gnome.desktop.a11y.interface high-contrast
  std::optional<bool> enableAnimations;     // org.gnome.desktop.interface enable-animations
  std::optional<bool> reducedMotion;        // org.gnome.desktop.a11y.interface reduced-motion (GNOME 50)

  // KDE Plasma (kdeglobals)
  std::optional<double> kdeFontPoints;            // [General] font, its size
  std::optional<double> animationDurationFactor;  // [KDE] AnimationDurationFactor

  // Qt's own reading, where the Qt at hand has one
  std::optional<bool> qtDark;           // QStyleHints::colorScheme (Qt 6.5)
  std::optional<bool> qtHighContrast;   // QAccessibilityHints::contrastPreference (Qt 6.10)
  std::optional<bool> qtReducedMotion;  // QAccessibilityHints::motionPreference (Qt 6.12)
};

/// What the window does with the desktop's settings.
struct DesktopPreferences {
  /// How many pixels one point of the window's own measures takes, over what Qt already
  /// applies: the window, its texts and its spaces grow by it together.
  double textScale = 1;
  /// The part of `textScale` that Qt's own fonts (the elapsed line's, the button's) do not
  /// carry already: GNOME's text scaling factor on Wayland, 1 elsewhere.
  double fontScale = 1;
  bool dark = false;
  bool highContrast = false;
  bool reducedMotion = false;

  bool operator==(const DesktopPreferences&) const = default;
};

/// The rules: GNOME's text scaling factor where Qt does not apply it (every platform but X11),
/// KDE's font size (which Qt's KDE theme gives its own fonts too) against Plasma's
/// default of 10 points; dark and high contrast from GNOME's
/// settings first, then Qt's; reduced motion from any of GNOME's two keys, KDE's animation
/// speed of 0 (instant) or Qt's motion preference.
DesktopPreferences preferencesOf(const DesktopSettings& settings);

/// The value of `key` in `[group]` of a KDE configuration file's text (kdeglobals), the last
/// one given; nothing when absent.
std::optional<std::string> kdeConfigValue(std::string_view text, std::string_view group, std::string_view key);

/// The point size in a Qt font description as KDE writes it ("Noto Sans,15,-1,5,50,0,0,0,0,0").
std::optional<double> kdeFontPoints(std::string_view font);

}  // namespace orvandale::ui::qt

#include "ui/qt/desktop_preferences.h"

#include <algorithm>
#include <charconv>

namespace orvandale::ui::qt {

namespace {

// Plasma's default font size: a KDE user who has not changed it sees the window as designed.
constexpr double plasmaDefaultPoints = 10;
// No desktop offers less than half or more than three times its text size.
constexpr double smallestScale = 0.5;
constexpr double largestScale = 3;

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> number(std::string_view text) {
  text = trimmed(text);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

DesktopPreferences preferencesOf(const DesktopSettings& settings) {
  using Desktop = DesktopSettings::Desktop;
  DesktopPreferences preferences;

  if (settings.desktop == Desktop::gnome && !settings.x11 && settings.textScalingFactor) {
    preferences.fontScale = std::clamp(*settings.textScalingFactor, smallestScale, largestScale);
  }
  double fontsOwnScale = 1;
  if (settings.desktop == Desktop::kde && settings.kdeFontPoints) {
    fontsOwnScale = std::clamp(*settings.kdeFontPoints / plasmaDefaultPoints, smallestScale, largestScale);
  }
  preferences.textScale = preferences.fontScale * fontsOwnScale;

  if (settings.colorScheme == "prefer-dark") {
    preferences.dark = true;
  } else if (settings.colorScheme == "prefer-light") {
    preferences.dark = false;
  } else if (settings.qtDark) {
    preferences.dark = *settings.qtDark;
  } else if (settings.gtkTheme) {
    const std::string_view theme = *settings.gtkTheme;
    preferences.dark = theme.size() >= 5 && theme.substr(theme.size() - 5) == "-dark";
  }
  // GNOME's high-contrast theme for GTK 3 is a theme of its own as well as the setting.
  preferences.highContrast = settings.highContrast.value_or(false) || settings.qtHighContrast.value_or(false) ||
                             settings.gtkTheme == "HighContrast" || settings.gtkTheme == "HighContrastInverse";
  if (settings.gtkTheme == "HighContrastInverse") preferences.dark = true;

  preferences.reducedMotion = !settings.enableAnimations.value_or(true) || settings.reducedMotion.value_or(false) ||
                              settings.animationDurationFactor == 0.0 || settings.qtReducedMotion.value_or(false);
  return preferences;
}

std::optional<std::string> kdeConfigValue(std::string_view text, std::string_view group, std::string_view key) {
  std::optional<std::string> value;
  bool inGroup = false;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // "[General]", or a nested group such as "[Colors:Window]", which is another group.
      inGroup = line.size() == group.size() + 2 && line.back() == ']' && line.substr(1, group.size()) == group;
      continue;
    }
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // A key may carry a locale or a flag in brackets ("font[$e]"); only the bare key is read.
    if (trimmed(line.substr(0, equals)) == key) value = std::string(trimmed(line.substr(equals + 1)));
  }
  return value;
}

std::optional<double> kdeFontPoints(std::string_view font) {
  const std::size_t comma = font.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view rest = font.substr(comma + 1);
  const std::optional<double> points = number(rest.substr(0, rest.find(',')));
  if (!points || *points <= 0) return std::nullopt;
  return points;
}

}  // namespace orvandale::ui::qt

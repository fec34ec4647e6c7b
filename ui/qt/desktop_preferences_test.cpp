// What the window makes of each desktop's settings, and the reading of KDE's configuration.

#include <gtest/gtest.h>

#include "ui/qt/desktop_preferences.h"

namespace orvandale::ui::qt {
namespace {

using Desktop = DesktopSettings::Desktop;

// A GNOME settings record with no key read; `x11` says whether Qt draws on an X11 display, where
// GNOME's text scaling factor already reaches the whole window through Xft.dpi.
DesktopSettings gnome(bool x11 = false) {
  DesktopSettings settings;
  settings.desktop = Desktop::gnome;
  settings.x11 = x11;
  return settings;
}

// A KDE settings record with no key read, so every rule falls back to its default.
DesktopSettings kde() {
  DesktopSettings settings;
  settings.desktop = Desktop::kde;
  return settings;
}

TEST(DesktopPreferencesTest, TextScaleComesFromWhereEachDesktopKeepsIt) {
  // Changes a copy of the settings and returns it, so that each table row builds its settings in
  // one expression.
  const auto with = [](DesktopSettings settings, auto change) {
    change(settings);
    return settings;
  };
  const struct {
    const char* name;
    DesktopSettings settings;
    double textScale, fontScale;
  } cases[] = {
      {"GNOME, no setting", gnome(), 1, 1},
      {"GNOME on Wayland, large text", with(gnome(), [](DesktopSettings& s) { s.textScalingFactor = 1.5; }), 1.5, 1.5},
      // The settings daemon puts the factor into Xft.dpi, which Qt applies to the whole window.
      {"GNOME on X11, large text", with(gnome(true), [](DesktopSettings& s) { s.textScalingFactor = 1.5; }), 1, 1},
      {"GNOME, factor beyond the range", with(gnome(), [](DesktopSettings& s) { s.textScalingFactor = 9; }), 3, 3},
      {"KDE, default font", kde(), 1, 1},
      // Qt's KDE theme gives its own fonts the size already: only the window's own grow.
      {"KDE, 15 pt", with(kde(), [](DesktopSettings& s) { s.kdeFontPoints = 15; }), 1.5, 1},
      {"KDE, 8 pt", with(kde(), [](DesktopSettings& s) { s.kdeFontPoints = 8; }), 0.8, 1},
      {"other desktop with GNOME's factor",
       with(DesktopSettings{}, [](DesktopSettings& s) { s.textScalingFactor = 2; }), 1, 1},
  };
  // SCOPED_TRACE puts the row's name into each failure message, so a failing row can be told apart
  // from the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DesktopPreferences preferences = preferencesOf(c.settings);
    EXPECT_DOUBLE_EQ(preferences.textScale, c.textScale);
    EXPECT_DOUBLE_EQ(preferences.fontScale, c.fontScale);
  }
}

// The rows show the order of sources. GNOME's "prefer-light" wins over Qt's dark, "default" leaves
// the choice to Qt, and with neither the GTK theme's name decides. KDE's animation factor reduces
// motion only at 0, not at 2.
TEST(DesktopPreferencesTest, DarkHighContrastAndReducedMotionFollowEachSource) {
  struct Case {
    const char* name;
    // A lambda without captures converts to this function pointer, so each row's lambda fits the
    // field.
    void (*set)(DesktopSettings&);
    bool dark, highContrast, reducedMotion;
  };
  const Case cases[] = {
      {"nothing set", [](DesktopSettings&) {}, false, false, false},
      {"GNOME prefers dark", [](DesktopSettings& s) { s.colorScheme = "prefer-dark"; }, true, false, false},
      {"GNOME prefers light over Qt's dark",
       [](DesktopSettings& s) {
         s.colorScheme = "prefer-light";
         s.qtDark = true;
       },
       false, false, false},
      {"no preference: Qt's dark",
       [](DesktopSettings& s) {
         s.colorScheme = "default";
         s.qtDark = true;
       },
       true, false, false},
      {"no preference, no Qt: a dark GTK theme", [](DesktopSettings& s) { s.gtkTheme = "Adwaita-dark"; }, true, false,
       false},
      {"GNOME's high contrast", [](DesktopSettings& s) { s.highContrast = true; }, false, true, false},
      {"GNOME's inverse high-contrast theme", [](DesktopSettings& s) { s.gtkTheme = "HighContrastInverse"; }, true,
       true, false},
      {"Qt's contrast preference", [](DesktopSettings& s) { s.qtHighContrast = true; }, false, true, false},
      {"GNOME's animations off", [](DesktopSettings& s) { s.enableAnimations = false; }, false, false, true},
      {"GNOME 50's reduced motion", [](DesktopSettings& s) { s.reducedMotion = true; }, false, false, true},
      {"KDE's instant animations", [](DesktopSettings& s) { s.animationDurationFactor = 0; }, false, false, true},
      {"KDE's slower animations", [](DesktopSettings& s) { s.animationDurationFactor = 2; }, false, false, false},
      {"Qt's motion preference", [](DesktopSettings& s) { s.qtReducedMotion = true; }, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from GNOME on Wayland with nothing read and sets only its own keys.
    DesktopSettings settings = gnome();
    c.set(settings);
    const DesktopPreferences preferences = preferencesOf(settings);
    EXPECT_EQ(preferences.dark, c.dark);
    EXPECT_EQ(preferences.highContrast, c.highContrast);
    EXPECT_EQ(preferences.reducedMotion, c.reducedMotion);
  }
}

// The expectations show four rules. A group matches by its whole name, so "Colors" does not find
// "[Colors:Window]". Blanks around a key and its value are dropped. A key in another group is not
// found. The last of repeated keys holds.
TEST(DesktopPreferencesTest, KdeglobalsIsReadByGroupAndKey) {
  const std::string_view text =
      "[Colors:Window]\nfont=Wrong,20\n"
      "[General]\nColorScheme=BreezeDark\n font = Noto Sans,15,-1,5,50,0,0,0,0,0 \n"
      "# a comment\n[KDE]\nAnimationDurationFactor=0\nSingleClick=false\n";
  EXPECT_EQ(kdeConfigValue(text, "General", "font"), "Noto Sans,15,-1,5,50,0,0,0,0,0");
  EXPECT_EQ(kdeConfigValue(text, "KDE", "AnimationDurationFactor"), "0");
  EXPECT_EQ(kdeConfigValue(text, "KDE", "font"), std::nullopt);
  EXPECT_EQ(kdeConfigValue(text, "Colors", "font"), std::nullopt);
  EXPECT_EQ(kdeConfigValue("", "General", "font"), std::nullopt);
  EXPECT_EQ(kdeConfigValue("[General]\nfont=A,9\nfont=B,11\n", "General", "font"), "B,11") << "the last one holds";
}

// The size is the field after the family. A missing, non-numeric, negative or zero size gives
// nothing, and a fractional size such as 10.5 is kept.
TEST(DesktopPreferencesTest, AFontDescriptionGivesItsPointSize) {
  EXPECT_EQ(kdeFontPoints("Noto Sans,15,-1,5,50,0,0,0,0,0"), 15.0);
  EXPECT_EQ(kdeFontPoints("Noto Sans,10.5,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"), 10.5);
  // Each rejected description is streamed into its failure message, so the case that failed can be
  // seen.
  for (const char* bad : {"", "Noto Sans", "Noto Sans,", "Noto Sans,big,-1", "Noto Sans,-1,12", "Noto Sans,0"}) {
    EXPECT_EQ(kdeFontPoints(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace orvandale::ui::qt

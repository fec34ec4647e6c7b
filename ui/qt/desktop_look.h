#pragma once

// The window's look on the desktop it runs on. On GNOME: Adwaita's widget style (Debian's
// adwaita-qt6, where installed) in GNOME's light or dark variant, and on its Wayland session,
// where the compositor leaves the title bar to the program, the header bar of GNOME's own
// dialogs. Elsewhere Qt's defaults, and the compositor's or window manager's title bar.

#include <filesystem>

namespace orvandale::ui::qt {

/// The session is GNOME's (XDG_CURRENT_DESKTOP names it).
bool onGnome();

/// GNOME's interface asks for dark colours: its colour scheme prefers dark, or its GTK theme
/// is a dark one.
bool gnomePrefersDark();

/// The directory whose `headerBarPluginFolder` holds the header bar's plugin for the program
/// installed as `executable`: <prefix>/lib/orvandale-update-progress for a program in
/// <prefix>/bin, whatever the prefix, or the build tree's plugins folder beside it.
std::filesystem::path pluginDirectory(const std::filesystem::path& executable);

/// Chooses what must be chosen before the application object exists: on GNOME, the header bar
/// as the title bar Qt's Wayland client draws, unless the user has chosen one
/// (QT_WAYLAND_DECORATION) or the plugin is not there.
void prepareDesktopLook();

/// Gives the application the desktop's widget style, unless the user has chosen one
/// (QT_STYLE_OVERRIDE) or that style is not installed. Call once the application object exists.
void applyDesktopStyle();

}  // namespace orvandale::ui::qt

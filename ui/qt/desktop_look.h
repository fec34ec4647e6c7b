#pragma once

// The facts of the desktop the program runs on that widgets may ask for, and the window's look
// there. On GNOME: Adwaita's widget style (Debian's
// adwaita-qt6, where installed) in GNOME's light or dark variant, and on its Wayland session,
// where the compositor leaves the title bar to the program, the header bar of GNOME's own
// dialogs. Elsewhere Qt's defaults, and the compositor's or window manager's title bar.

#include <filesystem>
#include <string_view>

namespace orvandale::ui::qt {

/// The session is GNOME's (XDG_CURRENT_DESKTOP names it).
bool onGnome();

/// The program runs as a native Wayland client (Qt's wayland platform plugins). Once the
/// application object exists.
bool onWayland();

/// The desktop asks for dark colours: GNOME's colour scheme prefers dark; or, where it prefers
/// neither, Qt's colour scheme says so (Qt 6.5 and later, once the application object exists),
/// or else GNOME's GTK theme is a dark one.
bool gnomePrefersDark();

/// The directory whose `headerBarPluginFolder` holds the header bar's plugin for the program
/// installed as `executable`: <prefix>/lib/orvandale-update-progress for a program in
/// <prefix>/bin, whatever the prefix, or the build tree's plugins folder beside it.
std::filesystem::path pluginDirectory(const std::filesystem::path& executable);

/// GNOME's button layout ("appmenu:minimize,maximize,close") names a maximise button.
bool buttonLayoutOffersMaximize(std::string_view layout);

/// Chooses what must be chosen before the application object exists: on GNOME, the header bar
/// as the title bar Qt's Wayland client draws, where Qt has none of GNOME's own (before Qt 6.8)
/// or Qt's would offer maximise, unless the user has chosen one (QT_WAYLAND_DECORATION), the
/// plugin is not there, or the program runs on another Qt than the one it was built for.
void prepareDesktopLook();

/// Gives the application the desktop's widget style, unless the user has chosen one
/// (QT_STYLE_OVERRIDE) or that style is not installed. Call once the application object exists.
void applyDesktopStyle();

}  // namespace orvandale::ui::qt

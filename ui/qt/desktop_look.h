#pragma once

// The window's look on the desktop it runs on. On GNOME: Adwaita's widget style (Debian's
// adwaita-qt6, where installed) in GNOME's light or dark variant, and on its Wayland session,
// where the compositor leaves the title bar to the program, the header bar of GNOME's own
// dialogs. Elsewhere Qt's defaults, and the compositor's or window manager's title bar.

#include <string>

namespace orvandale::ui::qt {

/// A string key of GNOME's settings, read from GSettings' own store (dconf's database file),
/// never from a desktop service; empty when the schema or the key is missing, as on a desktop
/// without GNOME's schemas.
std::string gnomeSetting(const char* schema, const char* key);

/// The session is GNOME's (XDG_CURRENT_DESKTOP names it).
bool onGnome();

/// GNOME's interface asks for dark colours: its colour scheme prefers dark, or its GTK theme
/// is a dark one.
bool gnomePrefersDark();

/// Chooses what must be chosen before the application object exists: the title bar Qt's
/// Wayland client draws on GNOME, unless the user has chosen one (QT_WAYLAND_DECORATION).
void prepareDesktopLook();

/// Gives the application the desktop's widget style, unless the user has chosen one
/// (QT_STYLE_OVERRIDE) or that style is not installed. Call once the application object exists.
void applyDesktopStyle();

}  // namespace orvandale::ui::qt

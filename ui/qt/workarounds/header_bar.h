#pragma once

namespace orvandale::ui::qt {

/// The key of the title bar that Qt's Wayland client draws for the program's windows when the
/// compositor draws none (QT_WAYLAND_DECORATION): the header bar of GNOME's own dialogs. It is
/// a plugin module of the program's own (`headerBarPluginFolder` under the program's plugin
/// directory), which Qt's Wayland client loads only where it draws a title bar, so no other Qt
/// program sees it and no other session loads Qt's Wayland client library for it.
inline constexpr char headerBarDecorationKey[] = "orvandale-header-bar";

/// The folder, under a directory of Qt's library paths, that Qt's Wayland client takes its
/// decoration plugins from.
inline constexpr char headerBarPluginFolder[] = "wayland-decoration-client";

}  // namespace orvandale::ui::qt

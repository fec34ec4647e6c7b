#pragma once

#include <filesystem>

namespace orvandale::ui::qt {

/// The directory whose `headerBarPluginFolder` holds the header bar's plugin for the program
/// installed as `executable`: <prefix>/lib/orvandale-update-progress for a program in
/// <prefix>/bin, whatever the prefix, or the build tree's plugins folder beside it.
std::filesystem::path pluginDirectory(const std::filesystem::path& executable);

/// On GNOME, before the application object exists: makes the header bar the title bar Qt's
/// Wayland client draws, where Qt has none of GNOME's own (before Qt 6.8) or Qt's would offer
/// maximise, unless the user has chosen one (QT_WAYLAND_DECORATION), the plugin is not there,
/// or the program runs on another Qt than the one it was built for.
void chooseHeaderBarOnGnome();

}  // namespace orvandale::ui::qt

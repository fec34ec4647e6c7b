#include "ui/qt/workarounds/header_bar_choice.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <cstring>
#include <system_error>

#include "ui/qt/workarounds/gnome_settings.h"
#include "ui/qt/workarounds/header_bar.h"

namespace orvandale::ui::qt {

std::filesystem::path pluginDirectory(const std::filesystem::path& executable) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical(executable, error);
  const std::filesystem::path folder = (error ? executable : program).parent_path();
  std::filesystem::path installed = folder.parent_path() / "lib" / "orvandale-update-progress";
  if (std::filesystem::is_directory(installed / headerBarPluginFolder, error)) return installed;
  return folder / "plugins";
}

void chooseHeaderBarOnGnome() {
  if (qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION")) return;
  // The plugin implements Qt's private interfaces for the Qt the program was built against; a
  // program running on another Qt leaves the title bar to that Qt.
  if (std::strcmp(qVersion(), QT_VERSION_STR) != 0) return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  // Qt's own GNOME title bar (its adwaita decoration) serves, except where the user's button
  // layout names maximise: Qt 6.8 to 6.11 then offer a maximise button on this fixed-size
  // window that does nothing. Ours is needed no longer once Qt's leaves it off such a window.
  if (!gnomeButtonLayout().names("maximize")) return;
#endif
  // Only a plugin that is there is named; without it Qt's own title bar stays.
  const std::filesystem::path plugins = pluginDirectory("/proc/self/exe");
  std::error_code error;
  if (!std::filesystem::is_directory(plugins / headerBarPluginFolder, error)) return;
  QCoreApplication::addLibraryPath(QString::fromStdString(plugins.string()));
  qputenv("QT_WAYLAND_DECORATION", headerBarDecorationKey);
}

}  // namespace orvandale::ui::qt

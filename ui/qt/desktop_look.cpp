#include "ui/qt/desktop_look.h"

#include <QApplication>
#include <QByteArrayList>
#include <QStyle>
#include <QStyleFactory>

#include <string>
#include <system_error>

#include "ui/qt/gnome_settings.h"
#include "ui/qt/header_bar.h"

namespace orvandale::ui::qt {

bool onGnome() {
  const QByteArrayList desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
  return desktops.contains("GNOME");
}

bool gnomePrefersDark() {
  if (gnomeSetting("org.gnome.desktop.interface", "color-scheme") == "prefer-dark") return true;
  const std::string theme = gnomeSetting("org.gnome.desktop.interface", "gtk-theme");
  return theme.size() >= 5 && theme.compare(theme.size() - 5, 5, "-dark") == 0;
}

std::filesystem::path pluginDirectory(const std::filesystem::path& executable) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical(executable, error);
  const std::filesystem::path folder = (error ? executable : program).parent_path();
  std::filesystem::path installed = folder.parent_path() / "lib" / "orvandale-update-progress";
  if (std::filesystem::is_directory(installed / headerBarPluginFolder, error)) return installed;
  return folder / "plugins";
}

void prepareDesktopLook() {
  if (!onGnome() || qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION")) return;
  // Only a plugin that is there is named; without it Qt's own title bar stays.
  const std::filesystem::path plugins = pluginDirectory("/proc/self/exe");
  std::error_code error;
  if (!std::filesystem::is_directory(plugins / headerBarPluginFolder, error)) return;
  QCoreApplication::addLibraryPath(QString::fromStdString(plugins.string()));
  qputenv("QT_WAYLAND_DECORATION", headerBarDecorationKey);
}

void applyDesktopStyle() {
  if (!onGnome() || qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE")) return;
  const QString name = gnomePrefersDark() ? QStringLiteral("Adwaita-Dark") : QStringLiteral("Adwaita");
  if (!QStyleFactory::keys().contains(name, Qt::CaseInsensitive)) return;
  // The style's own palette, which Qt takes with the style when no palette has been set.
  if (QStyle* style = QStyleFactory::create(name)) QApplication::setStyle(style);
}

}  // namespace orvandale::ui::qt

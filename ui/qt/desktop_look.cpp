#include "ui/qt/desktop_look.h"

#include <QApplication>
#include <QByteArrayList>
#include <QGuiApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "ui/qt/gnome_settings.h"
#include "ui/qt/header_bar.h"

namespace orvandale::ui::qt {

bool onGnome() {
  const QByteArrayList desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
  return desktops.contains("GNOME");
}

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool gnomePrefersDark() {
  // GNOME's own choice comes first: when the window takes its style, Qt's GTK platform theme
  // (Qt 6.8) may still answer light, from the GTK theme's colours, on a GNOME set to dark.
  const std::string scheme = gnomeSetting("org.gnome.desktop.interface", "color-scheme");
  if (scheme == "prefer-dark") return true;
  if (scheme == "prefer-light") return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  // Otherwise Qt's own reading of the desktop's colour scheme, where its platform theme has
  // one; the GTK theme's name below serves where it has none and before Qt 6.5.
  if (QGuiApplication::instance() != nullptr) {
    const Qt::ColorScheme qtScheme = QGuiApplication::styleHints()->colorScheme();
    if (qtScheme != Qt::ColorScheme::Unknown) return qtScheme == Qt::ColorScheme::Dark;
  }
#endif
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

bool buttonLayoutOffersMaximize(std::string_view layout) {
  std::size_t start = 0;
  while (start <= layout.size()) {
    const std::size_t end = std::min(layout.find_first_of(":,", start), layout.size());
    if (layout.substr(start, end - start) == "maximize") return true;
    start = end + 1;
  }
  return false;
}

void prepareDesktopLook() {
  if (!onGnome() || qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION")) return;
  // The plugin implements Qt's private interfaces for the Qt the program was built against; a
  // program running on another Qt leaves the title bar to that Qt.
  if (std::strcmp(qVersion(), QT_VERSION_STR) != 0) return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  // Qt's own GNOME title bar (its adwaita decoration) serves, except where the user's button
  // layout names maximise: Qt 6.8 to 6.11 then offer a maximise button on this fixed-size
  // window that does nothing. Ours is needed no longer once Qt's leaves it off such a window.
  if (!buttonLayoutOffersMaximize(gnomeSetting("org.gnome.desktop.wm.preferences", "button-layout"))) return;
#endif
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

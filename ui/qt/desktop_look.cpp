#include "ui/qt/desktop_look.h"

#include <gio/gio.h>

#include <QApplication>
#include <QByteArrayList>
#include <QStyle>
#include <QStyleFactory>

#include <memory>
#include <string>

#include "ui/qt/header_bar.h"

namespace orvandale::ui::qt {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

std::string gnomeSetting(const char* schemaName, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return {};
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaName, TRUE);
  if (schema == nullptr) return {};
  const bool known = g_settings_schema_has_key(schema, key);
  std::unique_ptr<GSettings, GObjectUnref> settings(known ? g_settings_new_full(schema, nullptr, nullptr) : nullptr);
  g_settings_schema_unref(schema);
  if (!settings) return {};
  gchar* value = g_settings_get_string(settings.get(), key);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

bool onGnome() {
  const QByteArrayList desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
  return desktops.contains("GNOME");
}

bool gnomePrefersDark() {
  if (gnomeSetting("org.gnome.desktop.interface", "color-scheme") == "prefer-dark") return true;
  const std::string theme = gnomeSetting("org.gnome.desktop.interface", "gtk-theme");
  return theme.size() >= 5 && theme.compare(theme.size() - 5, 5, "-dark") == 0;
}

void prepareDesktopLook() {
  if (onGnome() && !qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION")) {
    qputenv("QT_WAYLAND_DECORATION", headerBarDecorationKey);
  }
}

void applyDesktopStyle() {
  if (!onGnome() || qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE")) return;
  const QString name = gnomePrefersDark() ? QStringLiteral("Adwaita-Dark") : QStringLiteral("Adwaita");
  if (!QStyleFactory::keys().contains(name, Qt::CaseInsensitive)) return;
  // The style's own palette, which Qt takes with the style when no palette has been set.
  if (QStyle* style = QStyleFactory::create(name)) QApplication::setStyle(style);
}

}  // namespace orvandale::ui::qt

#include "ui/qt/desktop_look.h"

#include <QApplication>
#include <QByteArrayList>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTimer>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
#include <QAccessibilityHints>
#endif

#include <algorithm>
#include <string>
#include <type_traits>

#include "ui/qt/workarounds/gnome_settings.h"
#include "ui/qt/workarounds/header_bar_choice.h"

namespace orvandale::ui::qt {

bool onGnome() {
  const QByteArrayList desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
  return desktops.contains("GNOME");
}

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void prepareDesktopLook() {
  if (onGnome()) chooseHeaderBarOnGnome();
}

namespace {

bool styleChosenByUser() { return qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE"); }

DesktopSettings::Desktop currentDesktop() {
  if (onGnome()) return DesktopSettings::Desktop::gnome;
  const QByteArrayList desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
  if (desktops.contains("KDE") || qEnvironmentVariableIsSet("KDE_SESSION_VERSION"))
    return DesktopSettings::Desktop::kde;
  return DesktopSettings::Desktop::other;
}

// Where KDE keeps kdeglobals for this user: the first configuration folder.
QString kdeConfigFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

// Where dconf keeps this user's GNOME settings; the writer replaces its database file there.
QString dconfFolder() { return kdeConfigFolder() + QStringLiteral("/dconf"); }

#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
// The motion preference of a Qt whose accessibility hints have one (announced for Qt 6.12);
// nothing on the Qt that has none.
template <class Hints>
std::optional<bool> qtReducedMotion(const Hints& hints) {
  if constexpr (requires { std::decay_t<decltype(hints.motionPreference())>::ReducedMotion; }) {
    using Preference = std::decay_t<decltype(hints.motionPreference())>;
    return hints.motionPreference() == Preference::ReducedMotion;
  } else {
    return std::nullopt;
  }
}
#endif

}  // namespace

DesktopSettings readDesktopSettings() {
  DesktopSettings settings;
  settings.desktop = currentDesktop();
  settings.x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  if (settings.desktop == DesktopSettings::Desktop::gnome) {
    settings.textScalingFactor = gnomeNumber("org.gnome.desktop.interface", "text-scaling-factor");
    const auto text = [](const char* schema, const char* key) -> std::optional<std::string> {
      std::string value = gnomeSetting(schema, key);
      if (value.empty()) return std::nullopt;
      return value;
    };
    settings.colorScheme = text("org.gnome.desktop.interface", "color-scheme");
    settings.gtkTheme = text("org.gnome.desktop.interface", "gtk-theme");
    settings.highContrast = gnomeBoolean("org.gnome.desktop.a11y.interface", "high-contrast");
    settings.enableAnimations = gnomeBoolean("org.gnome.desktop.interface", "enable-animations");
    settings.reducedMotion = gnomeBoolean("org.gnome.desktop.a11y.interface", "reduced-motion");
  } else if (settings.desktop == DesktopSettings::Desktop::kde) {
    QFile file(kdeConfigFolder() + QStringLiteral("/kdeglobals"));
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray text = file.read(1 << 20);
      const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
      if (const auto font = kdeConfigValue(view, "General", "font")) settings.kdeFontPoints = kdeFontPoints(*font);
      if (const auto factor = kdeConfigValue(view, "KDE", "AnimationDurationFactor")) {
        bool ok = false;
        const double value = QString::fromStdString(*factor).toDouble(&ok);
        if (ok) settings.animationDurationFactor = value;
      }
    }
  }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
  if (scheme != Qt::ColorScheme::Unknown) settings.qtDark = scheme == Qt::ColorScheme::Dark;
#endif
#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
  const QAccessibilityHints& hints = *QGuiApplication::styleHints()->accessibility();
  settings.qtHighContrast = hints.contrastPreference() == Qt::ContrastPreference::HighContrast;
  settings.qtReducedMotion = qtReducedMotion(hints);
#endif
  return settings;
}

QPalette gnomePalette(bool dark, bool highContrast) {
  struct Colours {
    QColor window, text, base, button, highlight, highlightedText, link;
  };
  // Adwaita's colours as GNOME's GTK 3 applications draw them (zenity beside the window), and
  // the high-contrast themes' black and white with a darker or lighter accent.
  Colours colours;
  if (highContrast) {
    colours = dark ? Colours{Qt::black,
                             Qt::white,
                             Qt::black,
                             Qt::black,
                             QColor(0x99, 0xc1, 0xf1),
                             Qt::black,
                             QColor(0x99, 0xc1, 0xf1)}
                   : Colours{Qt::white,
                             Qt::black,
                             Qt::white,
                             Qt::white,
                             QColor(0x1a, 0x5f, 0xb4),
                             Qt::white,
                             QColor(0x1a, 0x5f, 0xb4)};
  } else {
    colours = dark ? Colours{QColor(53, 53, 53),      QColor(238, 238, 236), QColor(45, 45, 45),
                             QColor(58, 58, 58),      QColor(21, 83, 158),   Qt::white,
                             QColor(0x99, 0xc1, 0xf1)}
                   : Colours{QColor(246, 245, 244),   QColor(46, 52, 54),   Qt::white,
                             QColor(246, 245, 244),   QColor(53, 132, 228), Qt::white,
                             QColor(0x1a, 0x5f, 0xb4)};
  }
  // Fusion shades the button's frame and bevel from its colour.
  QPalette palette(colours.button, colours.window);
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, colours.text);
  }
  palette.setColor(QPalette::Base, colours.base);
  palette.setColor(QPalette::Highlight, colours.highlight);
  palette.setColor(QPalette::HighlightedText, colours.highlightedText);
  palette.setColor(QPalette::Link, colours.link);
  palette.setColor(QPalette::ToolTipBase, colours.base);
  palette.setColor(QPalette::ToolTipText, colours.text);
  if (highContrast) {
    // Frames in the text's colour, so that the button's edge stands as clearly as its label.
    for (const QPalette::ColorRole role : {QPalette::Dark, QPalette::Mid, QPalette::Shadow}) {
      palette.setColor(role, colours.text);
    }
  }
  return activeEverywhere(palette);
}

QPalette activeEverywhere(QPalette palette) {
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto colorRole = static_cast<QPalette::ColorRole>(role);
    palette.setBrush(QPalette::Inactive, colorRole, palette.brush(QPalette::Active, colorRole));
  }
  return palette;
}

DesktopLook::DesktopLook(std::function<DesktopSettings()> read)
    : read_(std::move(read)), watcher_(std::make_unique<QFileSystemWatcher>()) {
  const DesktopSettings settings = read_();
  gnome_ = settings.desktop == DesktopSettings::Desktop::gnome;
  preferences_ = preferencesOf(settings);
  apply();
  // A setting written is a file replaced in the folder of the store: dconf's for GNOME,
  // the configuration folder for kdeglobals. Nothing wakes the program until one is.
  const DesktopSettings::Desktop desktop = currentDesktop();
  // (Until dconf has written anything, its folder is not there: the configuration folder,
  // where it will appear, is watched until it does.)
  const bool gnome = desktop == DesktopSettings::Desktop::gnome;
  if (gnome && QDir(dconfFolder()).exists()) {
    watcher_->addPath(dconfFolder());
  } else if (desktop != DesktopSettings::Desktop::other) {
    watcher_->addPath(kdeConfigFolder());
  }
  connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, [this, gnome] {
    if (gnome && !watcher_->directories().contains(dconfFolder()) && QDir(dconfFolder()).exists()) {
      watcher_->removePath(kdeConfigFolder());
      watcher_->addPath(dconfFolder());
    }
    refreshSoon();
  });
  // Qt tells the application object itself when its palette or font changes (the platform
  // theme's, as KDE's follows Plasma's settings).
  QCoreApplication::instance()->installEventFilter(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this] { refreshSoon(); });
#endif
#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
  connect(QGuiApplication::styleHints()->accessibility(), &QAccessibilityHints::contrastPreferenceChanged, this,
          [this] { refreshSoon(); });
#endif
}

DesktopLook::~DesktopLook() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

bool DesktopLook::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance()) {
    if (event->type() == QEvent::ApplicationPaletteChange) keepActiveColours();
    if (event->type() == QEvent::ApplicationFontChange) refreshSoon();
  }
  return QObject::eventFilter(watched, event);
}

// The window looks the same whether or not it has the focus: its snapshot, which may be taken
// before it was ever active (the first one is), shows it as the user sees it.
void DesktopLook::keepActiveColours() {
  const QPalette palette = QApplication::palette();
  const QPalette active = activeEverywhere(palette);
  if (!(active == palette)) QApplication::setPalette(active);
}

// A store is written in several steps (a temporary file, then its rename): read once they
// are done.
void DesktopLook::refreshSoon() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QTimer::singleShot(100, this, [this] {
    refreshPending_ = false;
    refresh();
  });
}

void DesktopLook::refresh() {
  const DesktopPreferences now = preferencesOf(read_());
  if (now == preferences_) return;
  const bool lookChanged = now.dark != preferences_.dark || now.highContrast != preferences_.highContrast;
  preferences_ = now;
  if (lookChanged) apply();
  emit changed();
}

void DesktopLook::apply() {
  if (!gnome_ || styleChosenByUser()) {
    keepActiveColours();
    return;
  }
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  }
  QApplication::setPalette(gnomePalette(preferences_.dark, preferences_.highContrast));
}

}  // namespace orvandale::ui::qt

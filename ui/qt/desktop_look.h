#pragma once

// The facts of the desktop the program runs on that widgets may ask for, and the window's look
// there. On GNOME: Adwaita's widget style (Debian's
// adwaita-qt6, where installed) in GNOME's light or dark variant, and on its Wayland session,
// where the compositor leaves the title bar to the program, the header bar of GNOME's own
// dialogs. Elsewhere Qt's defaults, and the compositor's or window manager's title bar.

#include <QObject>
#include <QPalette>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "ui/qt/desktop_preferences.h"

class QFileSystemWatcher;

namespace orvandale::ui::qt {

/// The session is GNOME's (XDG_CURRENT_DESKTOP names it).
bool onGnome();

/// The program runs as a native Wayland client (Qt's wayland platform plugins). Once the
/// application object exists.
bool onWayland();

/// The directory whose `headerBarPluginFolder` holds the header bar's plugin for the program
/// installed as `executable`: <prefix>/lib/orvandale-update-progress for a program in
/// <prefix>/bin, whatever the prefix, or the build tree's plugins folder beside it.
std::filesystem::path pluginDirectory(const std::filesystem::path& executable);

/// Chooses what must be chosen before the application object exists: on GNOME, the header bar
/// as the title bar Qt's Wayland client draws, where Qt has none of GNOME's own (before Qt 6.8)
/// or Qt's would offer maximise, unless the user has chosen one (QT_WAYLAND_DECORATION), the
/// plugin is not there, or the program runs on another Qt than the one it was built for.
void prepareDesktopLook();

/// The desktop's settings as they stand now: GNOME's from GSettings' own store (never from a
/// desktop service, so a hung one delays nothing), KDE's from kdeglobals, and Qt's own readings.
/// Once the application object exists.
DesktopSettings readDesktopSettings();

/// The palette of GNOME's look drawn by Qt's Fusion style: Adwaita's light or dark colours, or
/// GNOME's high-contrast ones. The same in active and inactive windows.
QPalette gnomePalette(bool dark, bool highContrast);

/// `palette` with its inactive colours made its active ones: the window looks the same whether
/// or not it has the focus, and a snapshot taken before it first gets it shows it as it stands.
QPalette activeEverywhere(QPalette palette);

/// The window's look as the desktop's settings make it, kept up to date while the program
/// runs: on GNOME Qt's Fusion style with GNOME's colours (light, dark or high contrast, unless
/// the user has chosen a style with QT_STYLE_OVERRIDE), elsewhere the style and palette Qt's
/// platform theme gives, in its active colours whatever the window's focus; the text scale and reduced motion for the
/// window's views. A change of a setting (GNOME's dconf store or KDE's kdeglobals written, Qt's colour scheme or the
/// application's font changed) is read again and, where it changes the
/// preferences, applied and told through `changed`. Make it once the application object exists.
class DesktopLook final : public QObject {
  Q_OBJECT

 public:
  /// Reads the settings with `read`: `readDesktopSettings`, or a test's stand-in.
  explicit DesktopLook(std::function<DesktopSettings()> read = readDesktopSettings);
  ~DesktopLook() override;

  const DesktopPreferences& preferences() const { return preferences_; }

  /// Reads the settings again and applies what changed.
  void refresh();
  /// The same, once the event loop has turned for a while: a store is written in several
  /// steps.
  void refreshSoon();

 signals:
  /// The preferences changed; views take their sizes, colours and motion from them again.
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();
  void keepActiveColours();

  std::function<DesktopSettings()> read_;
  bool gnome_ = false;  // GNOME's look is the program's to give
  DesktopPreferences preferences_;
  std::unique_ptr<QFileSystemWatcher> watcher_;
  bool refreshPending_ = false;
};

}  // namespace orvandale::ui::qt

#pragma once

// The facts of the desktop the program runs on that widgets may ask for, and the window's look
// there. On GNOME: Qt's Fusion style in Adwaita's light or dark colours, or GNOME's high
// contrast (a style the user chose with QT_STYLE_OVERRIDE stays), and on its Wayland session,
// where the compositor leaves the title bar to the program, GNOME's title bar. Elsewhere Qt's
// defaults, and the compositor's or window manager's title bar. Everywhere the person's text
// size, contrast and motion settings, followed while the window is open.

#include <QObject>
#include <QPalette>

#include <functional>
#include <memory>

#include "ui/qt/desktop_preferences.h"

class QFileSystemWatcher;

namespace orvandale::ui::qt {

/// The session is GNOME's (XDG_CURRENT_DESKTOP names it).
bool onGnome();

/// The program runs as a native Wayland client (Qt's wayland platform plugins). Once the
/// application object exists.
bool onWayland();

/// Chooses what must be chosen before the application object exists: on GNOME, the title bar
/// Qt's Wayland client draws (ui/qt/workarounds/header_bar_choice.h).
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
/// platform theme gives, in its active colours whatever the window's focus; the text scale and
/// reduced motion for the window's views. A change of a setting (GNOME's dconf store or KDE's
/// kdeglobals written, Qt's colour scheme or the application's font changed) is read again and,
/// where it changes the preferences, applied and told through `changed`. Make it once the
/// application object exists.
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

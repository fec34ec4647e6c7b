#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace orvandale::test_support {

/// A desktop's compositor run for the test alone, with everything of its own a desktop session
/// has: a runtime directory, a home, a D-Bus session bus and a system bus. Software rendering.
/// Stopped, with its buses, when the object goes. Each desktop runs as its release allows:
/// - gnome-shell 43: nested in an Xvfb display of the test's own (--nested), its monitor set
///   by mutter's dummy-monitor variables;
/// - gnome-shell 48 and later: headless with a virtual monitor (--headless --virtual-monitor).
///   48 deprecates the nested mode and 49 drops it (its successor, --devkit, needs a viewer
///   that Debian 13 does not package), so 48 runs headless too, the way 51 must;
/// - KWin: kwin_wayland on the Xvfb display (its X11 windowed backend), with Xwayland.
/// gnome-shell runs with --unsafe-mode, so that Shell.Eval answers the test and its screenshot
/// service takes the test's requests.
class NestedDesktop {
 public:
  enum class Kind {
    gnomeShell,  // Shell.Eval answers the test
    kwin,        // its scripts answer the test
  };
  struct Options {
    Kind kind = Kind::gnomeShell;
    int scale = 1;                      // gnome-shell's monitor scale
    std::vector<std::string> dataDirs;  // put before /usr/local/share:/usr/share in XDG_DATA_DIRS
    /// Put in the client's environment, as the session sets them (QT_QPA_PLATFORMTHEME, say).
    std::map<std::string, std::string> sessionVariables;
    /// KWin: command lines (split as a shell splits them) that KWin runs once it is up, with
    /// its Xwayland's DISPLAY, as a session starts its first programs (a window standing in
    /// for the desktop's background, say).
    std::vector<std::string> kwinStarts;
  };

  explicit NestedDesktop(const Options& options);
  NestedDesktop(const NestedDesktop&) = delete;
  NestedDesktop& operator=(const NestedDesktop&) = delete;
  ~NestedDesktop();

  /// Empty when the desktop is ready; otherwise why it did not start.
  const std::string& failure() const { return failure_; }
  /// The desktop's major version (43 for gnome-shell 43.9, 6 for KWin 6.3); 0 if unknown.
  int version() const { return version_; }
  /// Whether the compositor runs headless, on no display of the test's.
  bool headless() const { return !xvfb_; }
  /// The session's configuration folder (XDG_CONFIG_HOME).
  std::filesystem::path configHome() const { return root_ / "home" / ".config"; }
  /// The environment a Wayland client of this desktop starts with, as the session gives it.
  std::map<std::string, std::optional<std::string>> clientEnvironment() const;

  /// gnome-shell: the value of the JavaScript `code` run in the shell, as JSON text; nothing
  /// when the shell did not answer or the code failed.
  std::optional<std::string> evaluate(const std::string& code);
  /// KWin: the text the KWin script `code` prints with print(), in order; nothing when KWin
  /// did not run it.
  std::optional<std::string> runScript(const std::string& code, std::chrono::milliseconds timeout);
  /// A screenshot of the whole desktop as raw 8-bit RGB rows of `width` pixels (the monitor's
  /// pixels: the shell's coordinates at scale 1), from the X screen the compositor draws on or,
  /// headless, from the shell's screenshot service. Saved as PNG at `savedAs` when given.
  struct Screenshot {
    int width = 0;
    int height = 0;
    std::string rgb;
    std::optional<std::array<int, 3>> at(int x, int y) const;
  };
  std::optional<Screenshot> screenshot(const std::string& savedAs = {});
  /// The pointer, as the user moves it, in the desktop's logical coordinates: through the X
  /// display the compositor is nested in (xdotool), or headless through a virtual pointer
  /// device of the shell's own (Clutter's, driven by Shell.Eval). Whether it was done.
  bool pointerTo(int x, int y);
  bool pointerButton(bool pressed);
  /// A click of the left button at (x, y), `count` times 80 ms apart.
  bool click(int x, int y, int count = 1);
  /// Presses the left button at (x, y), moves the pointer by each of `steps` in turn, and
  /// releases it there.
  bool drag(int x, int y, const std::vector<std::pair<int, int>>& steps);
  /// What the compositor has printed so far.
  std::string log() const;

 private:
  std::optional<std::string> sessionCall(const std::vector<std::string>& arguments);
  bool applyScale(int scale);
  bool xdotool(const std::vector<std::string>& arguments) const;

  Kind kind_;
  int version_ = 0;
  TempDir root_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::map<std::string, std::string> clientVariables_;
  int pointerX_ = 0;
  int pointerY_ = 0;
  std::map<std::string, std::optional<std::string>> session_;
  std::unique_ptr<ChildProcess> systemBus_;
  std::unique_ptr<ChildProcess> sessionBus_;
  std::unique_ptr<ChildProcess> compositor_;
  int scripts_ = 0;
  std::string failure_;
};

}  // namespace orvandale::test_support

#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace orvandale::test_support {

/// A desktop's compositor nested in an Xvfb display of the test's own, with everything of its
/// own a desktop session has: a runtime directory, a home, a D-Bus session bus and a system
/// bus. Software rendering. Stopped, with its buses, when the object goes.
class NestedDesktop {
 public:
  enum class Kind {
    gnomeShell,  // gnome-shell --nested --wayland --unsafe-mode: Shell.Eval answers the test
    kwin,        // kwin_wayland on the X11 display, with Xwayland; its scripts answer the test
  };
  struct Options {
    Kind kind = Kind::gnomeShell;
    int scale = 1;                      // gnome-shell's monitor scale
    std::vector<std::string> dataDirs;  // put before /usr/local/share:/usr/share in XDG_DATA_DIRS
  };

  explicit NestedDesktop(const Options& options);
  NestedDesktop(const NestedDesktop&) = delete;
  NestedDesktop& operator=(const NestedDesktop&) = delete;
  ~NestedDesktop();

  /// Empty when the desktop is ready; otherwise why it did not start.
  const std::string& failure() const { return failure_; }
  /// The X11 display the compositor's own window is on, for screenshots and input.
  const std::string& display() const { return xvfb_.display(); }
  /// The environment a Wayland client of this desktop starts with, as the session gives it.
  std::map<std::string, std::optional<std::string>> clientEnvironment() const;

  /// gnome-shell: the value of the JavaScript `code` run in the shell, as JSON text; nothing
  /// when the shell did not answer or the code failed.
  std::optional<std::string> evaluate(const std::string& code);
  /// KWin: the text the KWin script `code` prints with print(), in order; nothing when KWin
  /// did not run it.
  std::optional<std::string> runScript(const std::string& code, std::chrono::milliseconds timeout);
  /// A screenshot of the whole desktop as raw 8-bit RGB rows of `width` pixels.
  struct Screenshot {
    int width = 0;
    int height = 0;
    std::string rgb;
    std::optional<std::array<int, 3>> at(int x, int y) const;
  };
  std::optional<Screenshot> screenshot(const std::string& savedAs = {}) const;
  /// xdotool's `arguments` on the desktop's display (moves and clicks reach the compositor).
  bool xdotool(const std::vector<std::string>& arguments) const;
  /// What the compositor has printed so far.
  std::string log() const;

 private:
  std::optional<std::string> sessionCall(const std::vector<std::string>& arguments);

  Kind kind_;
  TempDir root_;
  XvfbServer xvfb_;
  std::map<std::string, std::optional<std::string>> session_;
  std::unique_ptr<ChildProcess> systemBus_;
  std::unique_ptr<ChildProcess> sessionBus_;
  std::unique_ptr<ChildProcess> compositor_;
  int scripts_ = 0;
  std::string failure_;
};

}  // namespace orvandale::test_support

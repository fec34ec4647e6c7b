#include "tests/support/nested_desktop.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace orvandale::test_support {

namespace {

using namespace std::chrono_literals;

constexpr const char* waylandSocket = "wayland-desktop";

// A bus that lets every local client own and call everything: the test's own system bus,
// which the compositor and its services ask for but the test does not examine.
constexpr const char* systemBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// The text of a JavaScript string made by encodeURIComponent.
std::string decodeUri(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// A pointer device of the shell's own, made once and kept in the shell's global scope: what
// it is told reaches the windows as a user's pointer does. Mutter 46 gives the backend through
// the stage's context, earlier ones through Clutter.
constexpr const char* virtualPointer =
    "const pointer = globalThis.orvandalePointer = globalThis.orvandalePointer || (global.stage.context ? "
    "global.stage.context.get_backend()"
    " : imports.gi.Clutter.get_default_backend()).get_default_seat()"
    ".create_virtual_device(imports.gi.Clutter.InputDeviceType.POINTER_DEVICE);";

}  // namespace

std::optional<std::array<int, 3>> NestedDesktop::Screenshot::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const std::size_t offset =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  if (offset + 2 >= rgb.size()) return std::nullopt;
  return std::array<int, 3>{static_cast<unsigned char>(rgb[offset]), static_cast<unsigned char>(rgb[offset + 1]),
                            static_cast<unsigned char>(rgb[offset + 2])};
}

NestedDesktop::NestedDesktop(const Options& options) : kind_(options.kind), clientVariables_(options.sessionVariables) {
  const bool gnome = kind_ == Kind::gnomeShell;
  // Debian's kwin_wayland carries a file capability, which a container may refuse to exec; a
  // copy carries none.
  const std::filesystem::path kwin = root_ / "kwin_wayland";
  if (!gnome) {
    std::error_code error;
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin, error);
    if (error) {
      failure_ = "kwin_wayland is not installed";
      return;
    }
    std::filesystem::permissions(kwin, std::filesystem::perms::owner_all);
  }
  {
    ChildProcess probe({gnome ? std::string("gnome-shell") : kwin.string(), "--version"}, {.mergeOutput = true});
    if (probe.wait(30s) != 0) {
      failure_ = gnome ? "gnome-shell is not installed" : "kwin_wayland is not installed";
      return;
    }
    std::smatch found;
    const std::string text = probe.standardOutput();
    if (std::regex_search(text, found, std::regex(R"((\d+)\.\d+)"))) version_ = std::stoi(found[1].str());
  }
  const bool headlessShell = gnome && version_ >= 48;
  if (!headlessShell) {
    xvfb_ = std::make_unique<XvfbServer>();
    if (xvfb_->display().empty()) {
      failure_ = "Xvfb did not start";
      return;
    }
  }
  const std::filesystem::path runtime = root_ / "runtime";
  const std::filesystem::path home = root_ / "home";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(home / ".config");
  ::chmod(runtime.c_str(), 0700);

  std::string dataDirs;
  for (const std::string& dir : options.dataDirs) dataDirs += dir + ":";
  dataDirs += "/usr/local/share:/usr/share";
  session_ = {{"XDG_RUNTIME_DIR", runtime.string()},
              {"HOME", home.string()},
              {"XDG_CONFIG_HOME", (home / ".config").string()},
              {"XDG_DATA_HOME", (home / ".local/share").string()},
              {"XDG_CACHE_HOME", (home / ".cache").string()},
              {"XDG_DATA_DIRS", dataDirs},
              {"XDG_CURRENT_DESKTOP", gnome ? "GNOME" : "KDE"},
              {"XDG_SESSION_TYPE", "wayland"},
              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "bus").string()},
              {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (runtime / "system_bus").string()},
              {"DISPLAY", xvfb_ ? std::optional<std::string>(xvfb_->display()) : std::nullopt},
              {"WAYLAND_DISPLAY", std::nullopt},
              {"LIBGL_ALWAYS_SOFTWARE", "1"}};
  if (!gnome) session_["KDE_FULL_SESSION"] = "true";

  std::string config = systemBusConfig;
  config.replace(config.find("@SOCKET@"), 8, (runtime / "system_bus").string());
  writeFile(root_ / "system.conf", config);
  // The buses are ended alone: the services they started end by themselves once their bus is
  // gone, the document portal unmounting its file system first (killed, it would leave the
  // mount behind, and the test's directory with it).
  try {
    systemBus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + (root_ / "system.conf").string()},
        ChildProcess::Options{.environment = session_});
    sessionBus_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                                "--address=unix:path=" + (runtime / "bus").string()},
                                       ChildProcess::Options{.environment = session_});
  } catch (const std::exception& error) {
    failure_ = std::string("dbus-daemon could not be started: ") + error.what();
    return;
  }
  if (!waitUntil(
          [&] { return std::filesystem::exists(runtime / "bus") && std::filesystem::exists(runtime / "system_bus"); },
          30s)) {
    failure_ = "the D-Bus buses did not start: " + sessionBus_->standardError() + systemBus_->standardError();
    return;
  }

  auto environment = session_;
  std::vector<std::string> command;
  if (headlessShell) {
    // The virtual monitor has the pixels of a 1024 x 768 desktop at the scale asked for, which
    // is set once the shell runs (mutter gives a virtual monitor scale 1). No Xwayland: the
    // program is a Wayland client, and mutter would refuse to start it where the machine's
    // /tmp/.X11-unix is not writable.
    const std::string monitor = std::to_string(1024 * options.scale) + "x" + std::to_string(768 * options.scale);
    command = {"gnome-shell", "--headless", "--virtual-monitor", monitor,
               "--wayland",   "--no-x11",   "--unsafe-mode",     std::string("--wayland-display=") + waylandSocket};
  } else if (gnome) {
    command = {"gnome-shell", "--nested", "--wayland", "--unsafe-mode",
               std::string("--wayland-display=") + waylandSocket};
    environment["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = options.scale == 1 ? "1024x768" : "1280x800";
    environment["MUTTER_DEBUG_DUMMY_MONITOR_SCALES"] = std::to_string(options.scale);
  } else {
    command = {kwin.string(), "--x11-display", xvfb_->display(), std::string("--socket=") + waylandSocket,
               "--xwayland",  "--width",       "1024",           "--height",
               "768"};
    command.insert(command.end(), options.kwinStarts.begin(), options.kwinStarts.end());
    // What a script prints goes to KWin's log, where the test reads it.
    environment["QT_LOGGING_RULES"] = "js.debug=true;kwin_scripting.debug=true";
  }
  // Ready once its Wayland socket is there and its shell answers on the session bus; a loaded
  // machine takes its time to get there with software rendering. Now and then (one start in
  // ten or so on a loaded machine) gnome-shell 43 stays in its start-up for good: a fork of its
  // own hangs before it runs its program, and the shell waits for it. A second start is made then,
  // once the whole process group is gone, the fork holding the Wayland socket's lock with it.
  bool ready = false;
  for (int attempt = 0; attempt < 2 && !ready; ++attempt) {
    // The shell that was given up on may still hold its name on the bus for a moment.
    if (attempt > 0 && gnome) command.push_back("--replace");
    try {
      compositor_ = std::make_unique<ChildProcess>(
          command, ChildProcess::Options{.environment = environment, .mergeOutput = true, .ownProcessGroup = true});
    } catch (const std::exception& error) {
      failure_ = std::string("the compositor could not be started: ") + error.what();
      return;
    }
    const bool answered = waitUntil(
        [&] {
          if (!compositor_->running()) return true;  // ended: no use waiting
          if (!std::filesystem::exists(runtime / waylandSocket)) return false;
          if (gnome) return evaluate("Main.layoutManager._startingUp") == "false";
          return sessionCall(
                     {"--dest", "org.kde.KWin", "--object-path", "/KWin", "--method", "org.kde.KWin.currentDesktop"})
              .has_value();
        },
        90s);
    ready = answered && compositor_->running();
    if (!ready) {
      failure_ = (compositor_->running() ? "the desktop did not become ready: " : "the compositor ended: ") + log();
      compositor_.reset();
    }
  }
  if (!ready) return;
  failure_.clear();
  // Services the bus starts from now on reach the compositor, as gnome-session and
  // plasma-session tell the bus in a real session: among them the settings portal, through
  // which Qt's GNOME title bar reads the button layout (its GTK backend needs a display).
  sessionCall({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
               "org.freedesktop.DBus.UpdateActivationEnvironment",
               std::string("{'WAYLAND_DISPLAY': '") + waylandSocket + "'}"});
  if (gnome) {
    // The settings portal runs before any window opens, as in a session: started by the first
    // program that asks, it takes seconds on a loaded machine, and Qt's title bar shows no
    // buttons until it has answered. Where it is not installed the call fails at once.
    sessionCall({"--dest", "org.freedesktop.portal.Desktop", "--object-path", "/org/freedesktop/portal/desktop",
                 "--method", "org.freedesktop.portal.Settings.ReadAll", "['org.gnome.desktop.wm.preferences']"});
  }
  if (gnome) {
    // The desktop as a test needs it: no overview, no notification over the windows, no
    // animation (a window that is mapping is drawn scaled and faded, for longer the busier the
    // machine), and a plain background against which a window's shadow can be seen.
    evaluate(
        "Main.overview.hide();"
        "imports.gi.St.Settings.get().inhibit_animations();"
        "Main.messageTray.bannerBlocked = true;"
        "Main.messageTray.getSources().forEach(source => source.destroy());"
        "const background = new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.background'});"
        "background.set_string('picture-uri', ''); background.set_string('picture-uri-dark', '');"
        "background.set_string('color-shading-type', 'solid'); background.set_string('primary-color', '#3d6080');"
        "true");
    waitUntil([&] { return evaluate("Main.overview.visible") == "false"; }, 30s);
  }
  if (headlessShell && options.scale != 1 && !applyScale(options.scale)) {
    failure_ = "the virtual monitor did not take scale " + std::to_string(options.scale);
  }
}

bool NestedDesktop::applyScale(int scale) {
  // The monitor as mutter has it, then the same monitor and mode at the scale, for this
  // session (method 1: temporary, so that the shell asks no one to confirm it).
  const auto state =
      sessionCall({"--dest", "org.gnome.Mutter.DisplayConfig", "--object-path", "/org/gnome/Mutter/DisplayConfig",
                   "--method", "org.gnome.Mutter.DisplayConfig.GetCurrentState"});
  std::smatch found;
  if (!state || !std::regex_search(*state, found, std::regex(R"(^\(uint32 (\d+), \[\(\('([^']+)'.*?\[\('([^']+)')"))) {
    return false;
  }
  const std::string monitors = "[(0, 0, " + std::to_string(scale) + ".0, uint32 0, true, [('" + found[2].str() +
                               "', '" + found[3].str() + "', @a{sv} {})])]";
  if (!sessionCall({"--dest", "org.gnome.Mutter.DisplayConfig", "--object-path", "/org/gnome/Mutter/DisplayConfig",
                    "--method", "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", found[1].str(), "1", monitors,
                    "@a{sv} {}"})) {
    return false;
  }
  return waitUntil([&] { return evaluate("global.display.get_monitor_scale(0)") == std::to_string(scale); }, 30s);
}

NestedDesktop::~NestedDesktop() {
  compositor_.reset();
  sessionBus_.reset();
  systemBus_.reset();
}

std::map<std::string, std::optional<std::string>> NestedDesktop::clientEnvironment() const {
  auto environment = session_;
  environment["WAYLAND_DISPLAY"] = waylandSocket;
  environment["DISPLAY"] = std::nullopt;
  environment["QT_QPA_PLATFORM"] = "wayland";
  for (const auto& [name, value] : clientVariables_) environment[name] = value;
  return environment;
}

std::optional<std::string> NestedDesktop::sessionCall(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--timeout", "30"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess call(argv, {.environment = session_});
  if (call.wait(60s) != 0) return std::nullopt;
  return call.standardOutput();
}

std::optional<std::string> NestedDesktop::evaluate(const std::string& code) {
  // The answer comes back as a GVariant string; made of URI characters without quotes it needs
  // no unquoting. The code goes in the same way, so that no character of it needs quoting.
  const std::string wrapped = "encodeURIComponent(JSON.stringify(eval(" + std::string("decodeURIComponent('");
  std::string encoded;
  for (const unsigned char c : code) {
    if (std::isalnum(c)) {
      encoded += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  const auto answer = sessionCall({"--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method",
                                   "org.gnome.Shell.Eval", wrapped + encoded + "')))).replace(/'/g, '%27')"});
  if (!answer) return std::nullopt;
  std::smatch found;
  // The shell answers with the JSON of the code's value: here a string in double quotes.
  if (!std::regex_search(*answer, found, std::regex(R"re(^\(true, '"([^'"]*)"'\))re"))) return std::nullopt;
  return decodeUri(found[1].str());
}

std::optional<std::string> NestedDesktop::runScript(const std::string& code, std::chrono::milliseconds timeout) {
  const int number = ++scripts_;
  const std::string done = "orvandale-script-done-" + std::to_string(number);
  const std::filesystem::path file = root_ / ("script-" + std::to_string(number) + ".js");
  writeFile(file, code + "\nprint(\"" + done + "\");\n");
  const auto loaded =
      sessionCall({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                   "org.kde.kwin.Scripting.loadScript", file.string(), "orvandale-test-" + std::to_string(number)});
  std::smatch found;
  if (!loaded || !std::regex_search(*loaded, found, std::regex(R"(\((-?\d+),\))")) || found[1].str().front() == '-')
    return std::nullopt;
  const std::size_t before = log().size();
  // KWin 5.27 puts a loaded script at /<id>; later versions at /Scripting/Script<id>.
  if (!sessionCall(
          {"--dest", "org.kde.KWin", "--object-path", "/" + found[1].str(), "--method", "org.kde.kwin.Script.run"}) &&
      !sessionCall({"--dest", "org.kde.KWin", "--object-path", "/Scripting/Script" + found[1].str(), "--method",
                    "org.kde.kwin.Script.run"})) {
    return std::nullopt;
  }
  std::string printed;
  const bool finished = waitUntil(
      [&] {
        const std::string text = log();
        const std::size_t end = text.find("js: " + done, before);
        if (end == std::string::npos) return false;
        std::istringstream lines(text.substr(before, end - before));
        std::string line;
        while (std::getline(lines, line)) {
          if (line.rfind("js: ", 0) == 0) printed += line.substr(4) + "\n";
        }
        return true;
      },
      timeout);
  if (!finished) return std::nullopt;
  return printed;
}

std::optional<NestedDesktop::Screenshot> NestedDesktop::screenshot(const std::string& savedAs) {
  const std::string png = savedAs.empty() ? (root_ / "screenshot.png").string() : savedAs;
  const std::string raw = (root_ / "screenshot.rgb").string();
  if (xvfb_) {
    ChildProcess take({"import", "-window", "root", png}, {.environment = {{"DISPLAY", xvfb_->display()}}});
    if (take.wait(60s) != 0) return std::nullopt;
  } else {
    // The shell writes the file itself; its answer names the file written.
    std::filesystem::remove(png);
    const auto taken =
        sessionCall({"--dest", "org.gnome.Shell.Screenshot", "--object-path", "/org/gnome/Shell/Screenshot", "--method",
                     "org.gnome.Shell.Screenshot.Screenshot", "false", "false", png});
    if (!taken || taken->rfind("(true,", 0) != 0 || !std::filesystem::exists(png)) return std::nullopt;
  }
  ChildProcess convert({"convert", png, "-alpha", "off", "-depth", "8", "rgb:" + raw}, {});
  if (convert.wait(60s) != 0) return std::nullopt;
  ChildProcess size({"identify", "-format", "%w %h", png}, {});
  if (size.wait(60s) != 0) return std::nullopt;
  Screenshot shot;
  std::istringstream(size.standardOutput()) >> shot.width >> shot.height;
  shot.rgb = readFile(raw);
  if (shot.rgb.size() != static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3)
    return std::nullopt;
  return shot;
}

bool NestedDesktop::pointerTo(int x, int y) {
  pointerX_ = x;
  pointerY_ = y;
  if (xvfb_) return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  // Mutter adds a new virtual device on its input thread, and drops what the device is told
  // before then: a click right after the device is made reaches no window. The pointer has
  // moved once the shell has it where it was sent.
  const std::string moved = virtualPointer +
                            std::string("pointer.notify_absolute_motion(imports.gi.GLib.get_monotonic_time(), ") +
                            std::to_string(x) + ", " + std::to_string(y) + "); global.get_pointer().slice(0, 2)";
  const std::string there = "[" + std::to_string(x) + "," + std::to_string(y) + "]";
  return waitUntil([&] { return evaluate(moved) == there; }, 10s);
}

bool NestedDesktop::pointerButton(bool pressed) {
  if (xvfb_) return xdotool({pressed ? "mousedown" : "mouseup", "1"});
  return evaluate(virtualPointer + std::string("pointer.notify_button(imports.gi.GLib.get_monotonic_time(), 1, ") +
                  (pressed ? "imports.gi.Clutter.ButtonState.PRESSED" : "imports.gi.Clutter.ButtonState.RELEASED") +
                  "); true") == "true";
}

bool NestedDesktop::click(int x, int y, int count) {
  if (!pointerTo(x, y)) return false;
  for (int i = 0; i < count; ++i) {
    if (i > 0) std::this_thread::sleep_for(80ms);
    if (!pointerButton(true) || !pointerButton(false)) return false;
  }
  return true;
}

bool NestedDesktop::drag(int x, int y, const std::vector<std::pair<int, int>>& steps) {
  if (!pointerTo(x, y) || !pointerButton(true)) return false;
  for (const auto& [dx, dy] : steps) {
    std::this_thread::sleep_for(300ms);
    if (!pointerTo(pointerX_ + dx, pointerY_ + dy)) return false;
  }
  std::this_thread::sleep_for(300ms);
  return pointerButton(false);
}

bool NestedDesktop::xdotool(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess tool(argv, {.environment = {{"DISPLAY", xvfb_->display()}}});
  return tool.wait(30s) == 0;
}

std::string NestedDesktop::log() const { return compositor_ ? compositor_->standardOutput() : std::string(); }

}  // namespace orvandale::test_support

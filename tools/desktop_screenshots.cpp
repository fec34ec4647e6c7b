// Screenshots of the status window beside the desktop's own dialog, for judging by eye how
// native it looks: GNOME's shell beside zenity, KWin beside kdialog, each at "installing" and
// at "error", on the same nested desktops the desktop tests run (tests/support/nested_desktop.h).
//
//   desktop_screenshots OUTDIR
//
// writes OUTDIR/gnome-installing.png, gnome-error.png, kde-installing.png and kde-error.png:
// the whole 1024 x 768 desktop, with the program (installed from this build tree under a
// temporary prefix) on the left and the desktop's dialog on the right; our window has the
// focus. On GNOME, the error again under the settings people set for their eyes, changed while
// both windows are open: gnome-error-large-text.png (text-scaling-factor 1.5),
// gnome-error-dark.png and gnome-error-high-contrast.png. Prints the name of each file it wrote and nothing else;
// errors go to stderr, and the status is non-zero when a shot could not be taken. Every process it starts is stopped
// when it ends, also on SIGINT, SIGTERM or SIGHUP, and its temporary files are removed.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/installed_program.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/process.h"

namespace orvandale {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::Installed;
using test_support::NestedDesktop;
using test_support::ProgramRun;
using test_support::waitUntil;
using Environment = std::map<std::string, std::optional<std::string>>;

constexpr const char* title = "Updating Orvandale to 4.1.0";
constexpr const char* installingText = "Installing update\u2026";
constexpr const char* errorText = "Disk full";
constexpr const char* ourClass = "OrvandaleUpdateProgress";
constexpr int screenWidth = 1024;  // the desktop NestedDesktop runs, at scale 1
constexpr int screenHeight = 768;
constexpr int gap = 48;  // between the two windows
// KWin alone draws no desktop: a plain window of the colour GNOME's background is given
// stands in for one, so that a window's shadow shows against it.
constexpr const char* backgroundTitle = "orvandale-screenshots-background";
constexpr const char* backgroundColour = "#3d6080";

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The installed program's run for the shots, driven through its exchange directory as the
// updater drives it; told that the update completed when it goes.
class ShotRun {
 public:
  ShotRun(const Installed& installed, const NestedDesktop& desktop) : run_(installed, desktop, "installing") {}
  ShotRun(const ShotRun&) = delete;
  ShotRun& operator=(const ShotRun&) = delete;
  ~ShotRun() {
    if (!run_.finish(30s)) std::cerr << "desktop_screenshots: the program did not end at the phase \"complete\"\n";
  }

  void show(const std::string& phase, const std::string& message = {}) {
    run_.setPhase(phase, message);
    if (!waitUntil([&] { return run_.shownPhase() == phase; }, 60s, 250ms)) {
      throw Failure("the program did not show the phase \"" + phase + "\": " + run_.program().standardError());
    }
  }

 private:
  ProgramRun run_;
};

// A dialog of the desktop's, started as a client of the session.
std::unique_ptr<ChildProcess> startDialog(const NestedDesktop& desktop, const std::vector<std::string>& argv) {
  return std::make_unique<ChildProcess>(argv, ChildProcess::Options{.environment = desktop.clientEnvironment()});
}

// zenity's progress dialog pulses for as long as its standard input stays open: it gets a pipe
// whose write end it holds itself, which therefore never ends.
std::unique_ptr<ChildProcess> startDialogWithEndlessInput(const NestedDesktop& desktop,
                                                          const std::vector<std::string>& argv) {
  const Environment environment = desktop.clientEnvironment();
  return std::make_unique<ChildProcess>([argv, environment] {
    int input[2];
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (::pipe(input) != 0 || quiet < 0) return 126;
    ::dup2(input[0], 0);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    for (const auto& [name, value] : environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    return 127;
  });
}

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  bool focused = false;
  bool operator==(const Frame&) const = default;
};

struct Windows {
  std::optional<Frame> ours, theirs;
  Frame area;  // where windows may go
  bool operator==(const Windows&) const = default;
  bool sideBySide() const {
    return ours && theirs && ours->focused && ours->x + ours->width <= theirs->x && ours->y == theirs->y;
  }
};

std::optional<Frame> frameOf(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  return Frame{json.value("x", 0), json.value("y", 0), json.value("width", 0), json.value("height", 0),
               json.value("focused", false)};
}

// The compositors' scripts. Each is a function called with the values it needs as JSON, so
// that no value needs quoting inside it. The two windows are found by their title: ours by
// its class, the desktop's dialog as the other one.

// gnome-shell: the two windows' frames and the work area free for windows.
constexpr const char* gnomeWindows = R"((title, ourClass) => {
  const found = {};
  for (const actor of global.get_window_actors()) {
    const w = actor.meta_window;
    if (!w.get_title() || !w.get_title().startsWith(title)) continue;
    const frame = w.get_frame_rect();
    found[w.get_wm_class() === ourClass ? 'ours' : 'theirs'] =
        {x: frame.x, y: frame.y, width: frame.width, height: frame.height, focused: w.has_focus()};
  }
  const area = Main.layoutManager.getWorkAreaForMonitor(Main.layoutManager.primaryIndex);
  found.area = {x: area.x, y: area.y, width: area.width, height: area.height};
  return found;
})";

// gnome-shell: the windows moved, ours given the focus.
constexpr const char* gnomePlace = R"((title, ourClass, ours, theirs) => {
  const windows = {};
  for (const actor of global.get_window_actors()) {
    const w = actor.meta_window;
    if (w.get_title() && w.get_title().startsWith(title)) windows[w.get_wm_class() === ourClass ? 'ours' : 'theirs'] = w;
  }
  if (!windows.ours || !windows.theirs) return false;
  windows.ours.move_frame(true, ours[0], ours[1]);
  windows.theirs.move_frame(true, theirs[0], theirs[1]);
  windows.ours.activate(global.get_current_time());
  return true;
})";

// KWin: the windows, in a list KWin 6 names windowList and 5 clientList.
constexpr const char* kwinAll = "const all = workspace.windowList ? workspace.windowList() : workspace.clientList();\n";

// KWin: the two windows' frames.
constexpr const char* kwinWindows = R"((title, ourClass) => {
  const found = {};
  for (const w of all.filter(w => (w.normalWindow || w.dialog) && String(w.caption).startsWith(title))) {
    const g = w.frameGeometry;
    found[String(w.resourceClass) === ourClass ? 'ours' : 'theirs'] =
        {x: g.x, y: g.y, width: g.width, height: g.height, focused: w.active};
  }
  print(JSON.stringify(found));
})";

// KWin: the windows moved, ours made the active window (KWin 6 names it activeWindow, 5
// activeClient).
constexpr const char* kwinPlace = R"((title, ourClass, ours, theirs) => {
  const windows = {};
  for (const w of all.filter(w => (w.normalWindow || w.dialog) && String(w.caption).startsWith(title)))
    windows[String(w.resourceClass) === ourClass ? 'ours' : 'theirs'] = w;
  if (!windows.ours || !windows.theirs) return;
  const a = windows.ours.frameGeometry, b = windows.theirs.frameGeometry;
  windows.ours.frameGeometry = {x: ours[0], y: ours[1], width: a.width, height: a.height};
  windows.theirs.frameGeometry = {x: theirs[0], y: theirs[1], width: b.width, height: b.height};
  if ('activeWindow' in workspace) workspace.activeWindow = windows.ours;
  else workspace.activeClient = windows.ours;
})";

// KWin: the background window made borderless, kept below the others and spread over the
// screen; whether it was there.
constexpr const char* kwinBackground = R"((title, width, height) => {
  let found = false;
  for (const w of all.filter(w => String(w.caption) === title)) {
    w.noBorder = true;
    w.keepBelow = true;
    w.skipTaskbar = true;
    w.skipSwitcher = true;
    w.frameGeometry = {x: 0, y: 0, width: width, height: height};
    found = true;
  }
  print(found);
})";

// `function` called with `arguments`, as JavaScript.
std::string call(const char* function, const nlohmann::json& arguments) {
  std::string text = arguments.dump();
  return std::string("(") + function + ")(" + text.substr(1, text.size() - 2) + ")";
}

// One desktop in the session the screenshots are taken in, with the two windows found and
// placed through the compositor (Shell.Eval on GNOME, a script on KWin).
class Desktop {
 public:
  Desktop(const std::string& name, const Installed& installed) : name_(name), gnome_(name == "gnome") {
    NestedDesktop::Options options{.kind = gnome_ ? NestedDesktop::Kind::gnomeShell : NestedDesktop::Kind::kwin,
                                   .dataDirs = {installed.share()}};
    if (!gnome_) {
      // Plasma names its platform theme to Qt programs, kdialog and ours alike.
      options.sessionVariables = {{"QT_QPA_PLATFORMTHEME", "kde"}};
      options.kwinStarts = {std::string("display -title ") + backgroundTitle + " -size " + std::to_string(screenWidth) +
                            "x" + std::to_string(screenHeight) + " 'xc:" + backgroundColour + "'"};
    }
    desktop_ = std::make_unique<NestedDesktop>(options);
    if (!desktop_->failure().empty()) throw Failure(name_ + ": " + desktop_->failure());
    if (!gnome_) {
      const std::string background = kwinAll + call(kwinBackground, {backgroundTitle, screenWidth, screenHeight});
      if (!waitUntil([&] { return desktop_->runScript(background, 60s) == "true\n"; }, 30s, 250ms)) {
        std::cerr << "desktop_screenshots: kde: no background window; the desktop stays black\n";
      }
    }
  }

  const std::string& name() const { return name_; }
  bool gnome() const { return gnome_; }
  NestedDesktop& session() { return *desktop_; }

  Windows windows() {
    Windows seen{.area = {0, 0, screenWidth, screenHeight}};
    nlohmann::json found;
    if (gnome_) {
      found = nlohmann::json::parse(desktop_->evaluate(call(gnomeWindows, {title, ourClass})).value_or("null"), nullptr,
                                    false);
      if (found.is_object()) seen.area = frameOf(found["area"]).value_or(seen.area);
    } else {
      const auto printed = desktop_->runScript(kwinAll + call(kwinWindows, {title, ourClass}), 60s);
      if (printed) found = nlohmann::json::parse(printed->substr(0, printed->find('\n')), nullptr, false);
    }
    if (found.is_object()) {
      seen.ours = frameOf(found.value("ours", nlohmann::json()));
      seen.theirs = frameOf(found.value("theirs", nlohmann::json()));
    }
    return seen;
  }

  // Both windows side by side in the middle of the free area, ours on the left with the focus.
  void arrange() {
    Windows seen;
    if (!waitUntil([&] { return (seen = windows()).ours && seen.theirs; }, 60s, 250ms)) {
      throw Failure(name_ + ": the two windows did not both appear (ours: " + (seen.ours ? "yes" : "no") +
                    ", the desktop's: " + (seen.theirs ? "yes" : "no") + ")");
    }
    // The compositor may place a new window anew while it maps it: the windows are placed until
    // they stay where they were put.
    const bool settled = waitUntil(
        [&] {
          seen = windows();
          if (!seen.ours || !seen.theirs) return false;
          const Frame& a = *seen.ours;
          const Frame& b = *seen.theirs;
          const int left = seen.area.x + std::max(0, (seen.area.width - a.width - gap - b.width) / 2);
          const int top = seen.area.y + std::max(0, (seen.area.height - std::max(a.height, b.height)) / 2);
          const nlohmann::json arguments = {title, ourClass, {left, top}, {left + a.width + gap, top}};
          if (gnome_) {
            desktop_->evaluate(call(gnomePlace, arguments));
          } else {
            desktop_->runScript(kwinAll + call(kwinPlace, arguments), 60s);
          }
          std::this_thread::sleep_for(500ms);
          const Windows first = windows();
          std::this_thread::sleep_for(500ms);
          seen = windows();
          return seen.sideBySide() && seen == first;
        },
        30s, 250ms);
    if (!settled) std::cerr << "desktop_screenshots: " << name_ << ": the windows could not be put side by side\n";
  }

  // Waits until the desktop's dialog has gone, so that the next shot shows the next one alone.
  void dialogGone() {
    if (!waitUntil([&] { return !windows().theirs; }, 20s, 250ms)) {
      throw Failure(name_ + ": the desktop's progress dialog did not close");
    }
  }

  // The whole desktop, saved as PNG at `path`. Where the compositor draws into a larger X
  // screen, the desktop is its top left corner.
  void screenshot(const std::filesystem::path& path) {
    // The compositor's last frames reach the screen a moment after it has placed the windows.
    std::this_thread::sleep_for(2s);
    const std::filesystem::path whole = path.string() + ".whole.png";
    bool saved = desktop_->screenshot(whole.string()).has_value();
    if (saved) {
      const std::string size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
      ChildProcess crop({"convert", whole.string(), "-crop", size + "+0+0", "+repage", path.string()}, {});
      saved = crop.wait(60s) == 0;
    }
    std::filesystem::remove(whole);
    if (!saved) throw Failure(name_ + ": no screenshot could be taken of the desktop");
  }

 private:
  std::string name_;
  bool gnome_;
  std::unique_ptr<NestedDesktop> desktop_;
};

// kdialog's progress dialog lives on in a process of its own, which kdialog starts and names on
// its output as a D-Bus service and object before it ends; it is closed through that.
void closeKdialogProgress(const NestedDesktop& session, ChildProcess& kdialog) {
  kdialog.wait(30s);
  std::istringstream reference(kdialog.standardOutput());
  std::string service, object;
  reference >> service >> object;
  if (service.empty() || object.empty()) return;
  ChildProcess close({"gdbus", "call", "--session", "--dest", service, "--object-path", object, "--method",
                      "org.kde.kdialog.ProgressDialog.close"},
                     {.environment = session.clientEnvironment()});
  close.wait(30s);
}

void save(Desktop& desktop, const std::filesystem::path& outdir, const std::string& phase) {
  const std::filesystem::path path = outdir / (desktop.name() + "-" + phase + ".png");
  desktop.screenshot(path);
  std::cout << path.string() << std::endl;
}

// The two shots of one desktop: at "installing" beside the desktop's progress dialog, at
// "error" beside its error dialog.
void shoot(const std::string& name, const Installed& installed, const std::filesystem::path& outdir) {
  Desktop desktop(name, installed);
  NestedDesktop& session = desktop.session();
  ShotRun program(installed, session);
  program.show("installing");
  {
    const auto progress = desktop.gnome()
                              ? startDialogWithEndlessInput(session, {"zenity", "--progress", "--pulsate", "--title",
                                                                      title, "--text", installingText})
                              : startDialog(session, {"kdialog", "--title", title, "--progressbar", installingText});
    desktop.arrange();
    save(desktop, outdir, "installing");
    if (!desktop.gnome()) closeKdialogProgress(session, *progress);
  }  // zenity's dialog ends with its process
  desktop.dialogGone();
  program.show("error", errorText);
  const auto error = startDialog(
      session, desktop.gnome() ? std::vector<std::string>{"zenity", "--error", "--title", title, "--text", errorText}
                               : std::vector<std::string>{"kdialog", "--title", title, "--error", errorText});
  desktop.arrange();
  save(desktop, outdir, "error");
  if (!desktop.gnome()) return;
  // Each setting as the user changes it, in the session's own dconf; the windows follow it.
  const struct {
    const char* name;
    const char* change;
  } looks[] = {
      {"large-text", "i.set_double('text-scaling-factor', 1.5)"},
      {"dark", "i.reset('text-scaling-factor'); i.set_string('color-scheme', 'prefer-dark')"},
      {"high-contrast", "i.reset('color-scheme'); a.set_boolean('high-contrast', true)"},
  };
  for (const auto& look : looks) {
    session.evaluate(
        std::string("const i = new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.interface'});"
                    "const a = new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.a11y.interface'});") +
        look.change + "; imports.gi.Gio.Settings.sync(); true");
    std::this_thread::sleep_for(2s);
    desktop.arrange();
    save(desktop, outdir, std::string("error-") + look.name);
  }
}

int takeAll(const std::filesystem::path& outdir) {
  int status = 0;
  try {
    const Installed installed;
    if (!installed.ok()) {
      throw Failure(std::string("cmake --install ") + ORVANDALE_BUILD_DIR + " failed:\n" + installed.log());
    }
    for (const char* name : {"gnome", "kde"}) {
      try {
        shoot(name, installed, outdir);
      } catch (const std::exception& failure) {
        std::cerr << "desktop_screenshots: " << failure.what() << "\n";
        status = 1;
      }
    }
  } catch (const std::exception& failure) {
    std::cerr << "desktop_screenshots: " << failure.what() << "\n";
    status = 1;
  }
  return status;
}

// The children this process has now (a process reads its own children from /proc).
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  std::ifstream list("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  for (pid_t pid = 0; list >> pid;) pids.push_back(pid);
  return pids;
}

// Runs `work` in a child process and returns its status. This process stays the parent of
// every process the work starts and of theirs (it is their subreaper: an orphan comes to it),
// so that it can stop them all once the work has ended, or at once when SIGINT, SIGTERM or
// SIGHUP ends the work early; processes a desktop's bus starts for it, which its own
// clean-up would miss, are among them. The work's temporary files all go into one directory
// (TMPDIR), removed at the end.
int supervised(const std::function<int()>& work) {
  sigset_t signals, previous;
  sigemptyset(&signals);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&signals, number);
  ::sigprocmask(SIG_BLOCK, &signals, &previous);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::error_code error;
  std::string temporary = (std::filesystem::temp_directory_path(error) / "desktop-screenshots-XXXXXX").string();
  if (error || ::mkdtemp(temporary.data()) == nullptr) {
    std::cerr << "desktop_screenshots: no temporary directory can be made\n";
    return 1;
  }
  const pid_t worker = ::fork();
  if (worker == 0) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    std::exit(work());
  }
  if (worker < 0) std::cerr << "desktop_screenshots: fork failed\n";
  int status = 1;
  for (bool working = worker > 0; working;) {
    const int number = ::sigwaitinfo(&signals, nullptr);
    if (number == SIGCHLD) {
      int raw = 0;
      for (pid_t ended; (ended = ::waitpid(-1, &raw, WNOHANG)) > 0;) {
        if (ended == worker) {
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          working = false;
        }
      }
    } else if (number > 0) {
      status = 128 + number;
      working = false;
    }
  }
  // Asked to end first, then killed; processes whose parents end come to this one meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (std::vector<pid_t> left = children(); !left.empty(); left = children()) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    for (const pid_t pid : left) ::kill(pid, late ? SIGKILL : SIGTERM);
    const timespec pause{0, 100'000'000};
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    ::sigtimedwait(&childEnded, nullptr, &pause);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  std::filesystem::remove_all(temporary, error);
  return status;
}

}  // namespace
}  // namespace orvandale

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << "usage: desktop_screenshots OUTDIR\n";
    return 2;
  }
  std::error_code error;
  const std::filesystem::path outdir = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(outdir, error);
  if (error) {
    std::cerr << "desktop_screenshots: " << outdir.string() << ": " << error.message() << "\n";
    return 1;
  }
  return orvandale::supervised([&] { return orvandale::takeAll(outdir); });
}

#include "tests/support/weston.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace orvandale::test_support {

namespace {

using namespace std::chrono_literals;

constexpr const char* socketName = "wayland-test";

// A connected stream socket to the Unix socket at `path`, or -1.
int connectTo(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

WestonServer::WestonServer(const std::string& driverModule) {
  const std::filesystem::path driverSocket = runtime_ / "driver";
  // A desktop that is whole from the start, with nothing above the application window:
  // - no panel: weston starts its shell client alongside the first clients, so the panel can
  //   come up after the window has been placed, on top of it, and a click meant for the
  //   window's title bar lands on the panel;
  // - no fade-in: until the shell client is ready a black curtain takes every click, and
  //   weston 14 and 16 take that curtain for a full-screen window's backdrop when it is
  //   clicked, and crash (weston 16 in weston_surface_is_desktop_surface, under gdb).
  const std::filesystem::path config = runtime_ / "weston.ini";
  writeFile(config, "[shell]\npanel-position=none\nstartup-animation=none\n");
  try {
    weston_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"weston", "--backend=headless-backend.so", "--config=" + config.string(),
                                 "--idle-time=0", std::string("--socket=") + socketName, "--modules=" + driverModule},
        ChildProcess::Options{.environment = {{"XDG_RUNTIME_DIR", runtime_.path().string()},
                                              {"WESTON_DRIVER_SOCKET", driverSocket.string()},
                                              {"WAYLAND_DISPLAY", std::nullopt},
                                              {"DISPLAY", std::nullopt}}});
  } catch (const std::exception& error) {
    failure_ = std::string("weston could not be started: ") + error.what();
    return;
  }
  // The compositor is ready for clients once its socket and the driver's both exist.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (driver_ < 0 && std::chrono::steady_clock::now() < deadline) {
    if (!weston_->running()) break;
    if (std::filesystem::exists(runtime_ / socketName)) driver_ = connectTo(driverSocket);
    if (driver_ < 0) std::this_thread::sleep_for(20ms);
  }
  if (driver_ < 0) {
    const std::optional<int> status = weston_->wait(0ms);
    installed_ = status != 127;
    failure_ =
        installed_ ? "weston did not start: " + weston_->standardError() : std::string("weston is not installed");
  }
}

WestonServer::~WestonServer() {
  if (driver_ >= 0) ::close(driver_);
}

std::map<std::string, std::optional<std::string>> WestonServer::clientEnvironment() const {
  return {{"XDG_RUNTIME_DIR", runtime_.path().string()},
          {"WAYLAND_DISPLAY", socketName},
          {"QT_QPA_PLATFORM", "wayland"},
          {"DISPLAY", std::nullopt},
          // weston's session, not the desktop the tests happen to run in.
          {"XDG_CURRENT_DESKTOP", std::nullopt}};
}

std::string WestonServer::request(const std::string& line) {
  if (driver_ < 0) return "";
  const std::string sent = line + "\n";
  // MSG_NOSIGNAL: a compositor that has gone (crashed, or killed by the test) is an empty
  // answer, not a SIGPIPE that ends the test program.
  if (::send(driver_, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) return "";
  std::string answer;
  char c = 0;
  while (::read(driver_, &c, 1) == 1 && c != '\n') answer += c;
  return answer;
}

}  // namespace orvandale::test_support

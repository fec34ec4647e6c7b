#include "ui/qt/workarounds/accessibility_bus.h"

#include <dbus/dbus.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace orvandale::ui::qt {

namespace {

using Clock = std::chrono::steady_clock;

// The accessibility bus found at start; written before any other thread exists.
std::string busAddress;

int remainingMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

struct ConnectionCloser {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The answer to `call` before `deadline`: a reply or an error reply; nothing when none came.
Message ask(DBusConnection* connection, DBusMessage* call, Clock::time_point deadline, bool* error = nullptr) {
  const int limit = remainingMilliseconds(deadline);
  if (limit <= 0) return nullptr;
  DBusError failure;
  dbus_error_init(&failure);
  Message reply(dbus_connection_send_with_reply_and_block(connection, call, limit, &failure));
  if (!reply && dbus_error_is_set(&failure)) {
    // An error the peer sent is an answer; a time-out or a lost connection is none.
    const bool answered = std::strcmp(failure.name, DBUS_ERROR_NO_REPLY) != 0 &&
                          std::strcmp(failure.name, DBUS_ERROR_TIMEOUT) != 0 &&
                          std::strcmp(failure.name, DBUS_ERROR_DISCONNECTED) != 0;
    if (error != nullptr) *error = true;
    dbus_error_free(&failure);
    if (answered) return Message(dbus_message_new_method_return(call));
  }
  return reply;
}

// A private connection to the bus at `address`, registered (Hello answered) before `deadline`.
// The time limit covers the authentication too: libdbus performs it while it waits.
Connection connectBefore(const std::string& address, Clock::time_point deadline) {
  DBusError failure;
  dbus_error_init(&failure);
  Connection connection(dbus_connection_open_private(address.c_str(), &failure));
  dbus_error_free(&failure);
  if (!connection) return nullptr;
  dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  const Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  if (!hello) return nullptr;
  bool error = false;
  if (!ask(connection.get(), hello.get(), deadline, &error) || error) return nullptr;
  return connection;
}

// The accessibility bus's address as the session's launcher gives it; empty when there is
// none, or it does not say in time.
std::string askLauncher(Clock::time_point deadline) {
  const char* session = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session == nullptr || *session == '\0') return {};
  const Connection connection = connectBefore(session, deadline);
  if (!connection) return {};
  const Message call(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
  if (!call) return {};
  dbus_message_set_auto_start(call.get(), FALSE);
  bool error = false;
  const Message reply = ask(connection.get(), call.get(), deadline, &error);
  const char* address = nullptr;
  if (!reply || error || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
    return {};
  }
  return address != nullptr ? address : "";
}

// Whether the bus daemon at `address` and the registry on it both answer before `deadline`.
// A registry that is not there answers through the daemon, with an error.
bool answers(const std::string& address, Clock::time_point deadline) {
  const Connection connection = connectBefore(address, deadline);
  if (!connection) return false;
  const Message ping(
      dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", DBUS_INTERFACE_PEER, "Ping"));
  if (!ping) return false;
  dbus_message_set_auto_start(ping.get(), FALSE);
  return ask(connection.get(), ping.get(), deadline) != nullptr;
}

// The socket names an address of the "unix:" transport listens on: "path=" as a file name,
// "abstract=" as an abstract name (a NUL first), each unescaped from D-Bus's %XX form.
std::vector<std::string> socketNames(const std::string& address) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= address.size()) {
    const std::size_t end = std::min(address.find(';', from), address.size());
    const std::string entry = address.substr(from, end - from);
    from = end + 1;
    if (!entry.starts_with("unix:")) continue;
    std::size_t at = 5;
    while (at < entry.size()) {
      const std::size_t comma = std::min(entry.find(',', at), entry.size());
      const std::string pair = entry.substr(at, comma - at);
      at = comma + 1;
      const bool path = pair.starts_with("path=");
      if (!path && !pair.starts_with("abstract=")) continue;
      std::string name = path ? "" : std::string(1, '\0');
      const std::string value = pair.substr(pair.find('=') + 1);
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
          name += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          name += value[i];
        }
      }
      names.push_back(name);
    }
  }
  return names;
}

// Shuts down every socket of this process that is connected to one of `names`.
void shutDownSocketsTo(const std::vector<std::string>& names) {
  DIR* descriptors = ::opendir("/proc/self/fd");
  if (descriptors == nullptr) return;
  const int own = ::dirfd(descriptors);
  while (const dirent* entry = ::readdir(descriptors)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat info {};
    if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
      continue;
    }
    std::string name(peer.sun_path, length - offsetof(sockaddr_un, sun_path));
    if (!name.empty() && name[0] != '\0') name = name.c_str();  // a file name ends at its NUL
    for (const std::string& wanted : names) {
      if (name == wanted) ::shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
  }
  ::closedir(descriptors);
}

// Questions still waiting for an answer, each on a thread of its own.
std::atomic<int> unanswered{0};

// `question`'s result when it comes within `limit`, else nothing. libdbus bounds a call by its
// time limit but not the authentication before it, which waits without one for a daemon that
// does not run; so the question is asked on a thread of its own, which is left to its fate
// when it is late. While one is still waiting, no other is asked: the bus is as hung as then.
template <class Result>
std::optional<Result> withinLimit(std::chrono::milliseconds limit,
                                  std::function<Result(Clock::time_point deadline)> question) {
  if (unanswered.load() > 0) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + limit;
  auto answer = std::make_shared<std::promise<Result>>();
  std::future<Result> result = answer->get_future();
  ++unanswered;
  try {
    std::thread([question = std::move(question), answer, deadline] {
      Result result = question(deadline);
      // No longer waiting before the answer is given: the asker may ask the next question the
      // moment it has this one's answer.
      --unanswered;
      answer->set_value(std::move(result));
    }).detach();
  } catch (const std::system_error&) {
    --unanswered;
    return std::nullopt;
  }
  if (result.wait_until(deadline + std::chrono::milliseconds(20)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace

void guardAccessibilityBusAtStart() {
  const char* given = ::getenv("AT_SPI_BUS_ADDRESS");
  const std::string address = given != nullptr ? given : "";
  const Clock::time_point start = Clock::now();
  const std::string found =
      !address.empty() ? address
                       : withinLimit<std::string>(accessibilityStartLimit, askLauncher).value_or(std::string());
  // No bus to be found, in time or at all, is the launcher's affair: Qt asks it as it always has.
  if (found.empty()) return;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(start + accessibilityStartLimit - Clock::now());
  if (withinLimit<bool>(left, [found](Clock::time_point deadline) {
        return answers(found, deadline);
      }).value_or(false)) {
    busAddress = found;
    return;
  }
  // Qt takes this variable before anything else, connects to it and fails at once (no such
  // socket), and carries on without a bus.
  ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/dev/null/no-accessibility-bus", 1);
}

void cutAccessibilityBusIfHung() {
  if (busAddress.empty()) return;
  const std::string address = busAddress;
  if (withinLimit<bool>(accessibilityHeldUpLimit, [address](Clock::time_point deadline) {
        return answers(address, deadline);
      }).value_or(false)) {
    return;
  }
  shutDownSocketsTo(socketNames(address));
}

}  // namespace orvandale::ui::qt

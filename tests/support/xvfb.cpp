/*
 * Starts a private Xvfb display by running xvfb.py with --serve, reads one "DISPLAY PID" line from
 * its output, and keeps the helper's standard input pipe open for the object's lifetime. The
 * destructor closes that pipe, then reaps the helper.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace orvandale::test_support {

XvfbServer::XvfbServer() {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  starter_ = ::fork();
  if (starter_ == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    ::execl("/usr/bin/python3", "python3", ORVANDALE_SOURCE_DIR "/tests/support/xvfb.py", "--serve",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  keep_ = input[1];
  // "DISPLAY PID", once the server is up.
  std::string line;
  // Each byte may take up to 30 seconds; reading stops at a newline, end of file, a timeout, or a
  // failed fork.
  pollfd reading{output[0], POLLIN, 0};
  char c = 0;
  while (starter_ > 0 && ::poll(&reading, 1, 30000) == 1 && ::read(output[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(output[0]);
  std::istringstream words(line);
  std::string name;
  pid_t pid = -1;
  // For example, ":3 4242" gives display ":3" and server 4242. An empty or garbled line leaves
  // display_ empty, and signal then returns false.
  if (words >> name >> pid && pid > 0) {
    display_ = name;
    server_ = pid;
  }
}

bool XvfbServer::signal(int signalNumber) { return server_ > 0 && ::kill(server_, signalNumber) == 0; }

XvfbServer::~XvfbServer() {
  // The pipe is closed before waiting because the helper keeps running while its standard input is
  // open, so waiting first would block.
  if (keep_ >= 0) ::close(keep_);
  if (starter_ <= 0) return;
  int status = 0;
  ::waitpid(starter_, &status, 0);
}

}  // namespace orvandale::test_support

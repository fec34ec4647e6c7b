#pragma once

#include <sys/types.h>

#include <string>

namespace orvandale::test_support {

/// An Xvfb server of the test's own on a free display number, started by tests/support/xvfb.py
/// (as the Python tests and the benchmarks start theirs) and stopped when the object goes.
class XvfbServer {
 public:
  XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer();

  /// The display's name for DISPLAY, such as ":3"; empty when the server did not start.
  const std::string& display() const { return display_; }
  /// Sends `signalNumber` to the server (SIGKILL: the display goes away; SIGSTOP: it hangs);
  /// whether it was sent.
  bool signal(int signalNumber);

 private:
  pid_t starter_ = -1;  // xvfb.py, which keeps the display while its standard input is open
  int keep_ = -1;       // the starter's standard input
  pid_t server_ = -1;
  std::string display_;
};

}  // namespace orvandale::test_support

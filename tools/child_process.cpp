/*
 * Runs another program or a function of this one in a forked child and keeps its status. For a
 * program, the child's stdout and stderr go to files in a fresh temporary directory, and stdin
 * comes from /dev/null. wait() and running() poll waitpid and hand each raw status to reaped(),
 * which caches it. Once it is cached, signal() sends nothing and kill() reaps nothing, and wait()
 * returns the cached status. The destructor kills the child if it is still running, or its whole
 * group when it leads one, and then removes the output directory.
 */
#include "tools/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "tools/whole_file.h"

namespace orvandale::process {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw std::runtime_error("no program to run");
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) throw std::runtime_error("no directory for temporary files: " + error.message());
  // mkdtemp fills in the XXXXXX in place, so after the call `pattern` holds the new directory's
  // path.
  std::string pattern = (temporary / "orvandale-child-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a directory in " + temporary.string());
  outputs_ = pattern;
  const std::string out = (outputs_ / "stdout").string();
  const std::string err = (outputs_ / "stderr").string();

  // These pointers point into `argv`'s strings. execvp takes non-const pointers but does not write
  // through them, hence the const_cast.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  ownProcessGroup_ = options.ownProcessGroup;
  pid_ = ::fork();
  // Removing the fresh directory here means a failed fork leaves nothing behind.
  if (pid_ < 0) {
    std::filesystem::remove_all(outputs_, error);
    throw std::runtime_error("fork failed");
  }
  // Both sides set the group, so that it exists whichever runs first.
  if (ownProcessGroup_) ::setpgid(pid_ == 0 ? 0 : pid_, 0);
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on, but for setenv, which the child alone uses.
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With mergeOutput, fds 1 and 2 share one open file description and so one offset, which keeps
    // the two streams in the order they were written.
    const int errFd = options.mergeOutput ? outFd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nullFd = ::open("/dev/null", O_RDONLY);
    // A failure to set up exits with 126, which keeps it apart from 127, the status when execvp
    // finds nothing to run.
    if (outFd < 0 || errFd < 0 || nullFd < 0) ::_exit(126);
    ::dup2(nullFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (options.workingDirectory && ::chdir(options.workingDirectory->c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : options.environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

// `outputs_` stays empty here, so standardOutput() and standardError() return "" and the
// destructor removes no directory.
ChildProcess::ChildProcess(const std::function<int()>& body) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) ::_exit(body());
}

// pause() returns only after a caught signal, so the loop waits until a signal ends the process.
// The `return 0` gives the lambda its int return type.
std::function<int()> ChildProcess::idle() {
  return [] {
    for (;;) ::pause();
    return 0;
  };
}

ChildProcess::~ChildProcess() {
  if (running() || ownProcessGroup_) kill();
  if (!outputs_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(outputs_, ignored);
  }
}

bool ChildProcess::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

// A child ended by SIGTERM (15) gives status 143 and endingSignal 15. A normal exit leaves
// endingSignal empty.
void ChildProcess::reaped(int rawStatus) {
  if (WIFSIGNALED(rawStatus)) {
    endingSignal_ = WTERMSIG(rawStatus);
    status_ = 128 + WTERMSIG(rawStatus);
  } else {
    status_ = WEXITSTATUS(rawStatus);
  }
}

// Polls with WNOHANG every 5 ms. A timeout of 0 still polls once, because the deadline is checked
// after the first poll.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      reaped(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Nothing is sent once the child is reaped, since its id may then belong to another process.
bool ChildProcess::signal(int signalNumber) { return !status_ && ::kill(pid_, signalNumber) == 0; }

void ChildProcess::kill() {
  // A group outlives its leader while any member is left: a fork of the leader's that never
  // reached its exec (gnome-shell 43 leaves one now and then, holding the shell's Wayland
  // socket lock) ends here too. The leader's id stays reserved while the group exists.
  if (ownProcessGroup_) ::kill(-pid_, SIGKILL);
  if (status_) return;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  // If waitpid does not return the child, the status is recorded as a SIGKILL ending: 128 + 9 =
  // 137.
  if (::waitpid(pid_, &raw, 0) == pid_) {
    reaped(raw);
  } else {
    status_ = 128 + SIGKILL;
    endingSignal_ = SIGKILL;
  }
}

std::string ChildProcess::standardOutput() const {
  return outputs_.empty() ? "" : readWholeFile(outputs_ / "stdout").value_or("");
}
std::string ChildProcess::standardError() const {
  return outputs_.empty() ? "" : readWholeFile(outputs_ / "stderr").value_or("");
}

}  // namespace orvandale::process

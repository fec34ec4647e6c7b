/*
 * Answers three platform questions through POSIX: the wall clock as fractional seconds since the
 * epoch, this process's id, and whether a positive pid names a process that kill(2) may signal.
 */
#include "platform/posix_platform.h"

#include <unistd.h>
#include <chrono>
#include <csignal>

namespace orvandale::platform {

double PosixPlatform::now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool PosixPlatform::processExists(std::int32_t pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

std::int32_t PosixPlatform::processIdentifier() { return static_cast<std::int32_t>(::getpid()); }

}  // namespace orvandale::platform

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "tools/child_process.h"

namespace orvandale::test_support {

/// The tests start processes as the tools do.
using ChildProcess = process::ChildProcess;

/// Asks `condition` every `interval` until it holds, for at most `timeout`; whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(100));

/// Waits until `path` exists, for at most `timeout`.
bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout);

}  // namespace orvandale::test_support

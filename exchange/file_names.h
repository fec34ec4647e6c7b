#pragma once

// The names of the exchange directory's files: what the updater and the program rely on to
// find each other's files. Every part of the program and its tools names a file through these.

#include <string>
#include <string_view>

namespace orvandale::exchange {

/// Written by the updater before it starts the program: the session descriptor.
inline constexpr const char* sessionFileName = "session.json";
/// Rewritten by the updater as the update goes on: the status report.
inline constexpr const char* statusFileName = "status.json";
/// Written by the program once its window is on screen.
inline constexpr const char* readyFileName = "ready.json";
/// Written by the program whenever what its window shows changes.
inline constexpr const char* displayFileName = "display.json";
/// Written by the program when the update is complete.
inline constexpr const char* finishedFileName = "finished.json";

/// The snapshot file of a phase: the phase text followed by ".png". It names a file outside
/// the exchange directory for some phases; isPlainFileName (receipt.h) tells which.
std::string snapshotFileName(std::string_view phase);

/// Whether `name` has the form of a snapshot file's name (it ends in ".png").
bool isSnapshotFileName(std::string_view name);

}  // namespace orvandale::exchange

#pragma once

// The names of the exchange directory's files: what the updater and the program rely on to
// find each other's files. Every part of the program and its tools names a file through these.

#include <optional>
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

/// Whether `name` names a file directly in a directory: not empty, not "." or "..", and
/// without "/" or NUL.
bool isPlainFileName(std::string_view name);

/// The mkstemp template of the temporary file a record is written into before it replaces
/// `name` in one rename: hidden (".name.XXXXXX"), so that no one listing the directory takes it
/// for the record, and in the same directory, so that the rename never crosses a file system.
std::string temporaryFileTemplate(std::string_view name);

/// Whether `name` is one of the files the program writes as records: ready.json, display.json,
/// finished.json.
bool isProgramFileName(std::string_view name);

/// The snapshot file of a phase: the phase text followed by ".png". Nothing for a phase whose
/// file would not lie directly in the exchange directory ("sub/inside", a NUL): such a phase
/// gets no snapshot.
std::optional<std::string> snapshotFileName(std::string_view phase);

/// Whether `name` has the form of a snapshot file's name (it ends in ".png").
bool isSnapshotFileName(std::string_view name);

}  // namespace orvandale::exchange

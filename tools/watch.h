#pragma once

#include <filesystem>

namespace orvandale::simulate {

/// simulate-update --watch: follows `directory` (made later, if need be) with inotify until
/// finished.json has appeared and the program has ended, or `timeoutSeconds` have passed;
/// prints the timeline of both sides and the breaches. Writes nothing into the directory.
/// Returns the exit status: 0 both sides kept to the protocol, 1 not, 2 unusable directory.
int watchExchange(const std::filesystem::path& directory, double timeoutSeconds);

}  // namespace orvandale::simulate

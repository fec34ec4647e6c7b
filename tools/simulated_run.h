#pragma once

#include <vector>

#include "tools/command_line.h"
#include "tools/timeline.h"

namespace orvandale::simulate {

/// Plays `steps` against the real program as an updater would: makes the exchange directory,
/// writes session.json, starts the program, performs each step and holds it, and prints every
/// file the program answers with, checked against the protocol, then a summary and the
/// verdict. `scenario` adds what its run must show (nothing for a timeline file) and may give
/// the run a stand-in parent application. Returns the exit status: 0 the program kept to the
/// protocol; 1 it did not, did not answer in time, or could not be run, said on stderr. Leaves
/// no process of its own running, whichever way it ends.
int playUpdate(const SimulationOptions& options, const std::vector<Step>& steps, const Scenario* scenario);

}  // namespace orvandale::simulate

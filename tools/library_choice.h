// Which library rz740ctl drives: the command line's choice, and the
// simulated controller that lives on across runs.
#pragma once

#include <memory>
#include <string>

#include "rz740/client/loader.h"

namespace rz740ctl {

// What the command line asked for.
struct LibraryChoice {
    bool simulated = false;           // --sim (or --bench)
    std::string bench;                // --bench FILE (empty: the bench already in RZ740_SIM_BENCH, or the default)
    std::string path;                 // --library PATH (wins over --sim)
    bool trace = false;               // --trace: the library traces to standard error (RZ740_TRACE=stderr)
};

// The default simulated controller, which lives on across runs: SIM00001 on
// COM5 (ten times real time) and a bare COM1, with its state in a file of the
// runtime directory. The bench's text for a state file.
std::string PersistentBenchText(const std::string& statePath);
// The bench and state files of the default simulated controller; "" when there is no runtime directory.
std::string PersistentBenchPath();
std::string PersistentStatePath();
// Returns the default simulated controller to its factory state; false when there was nothing to reset.
bool ResetSimulatedController();

// Where to look for the library of a choice: --library alone; else the file
// RZ740_LIBRARY (RZ740_SIM_LIBRARY with --sim) names; else next to the
// executable, in an installation's library directory, where the build tree
// keeps it, and last the system's search (the real library) or the build's
// own simulated library (builtSimulated, "" when unknown).
rz740::client::LibrarySearch SearchFor(const LibraryChoice& choice, const std::string& executableDir,
                                       const std::string& builtSimulated);

// Loads the library of the choice; throws ToolError naming what failed.
std::shared_ptr<const rz740::client::Library> LoadLibrary(const LibraryChoice& choice);

} // namespace rz740ctl

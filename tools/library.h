// Choosing, loading and holding the library that rz740ctl drives.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "library_api.h"

namespace rz740ctl {

// What the command line asked for.
struct LibraryChoice {
    bool simulated = false;           // --sim
    std::string bench;                // --sim BENCH (empty: the bench already in RZ740_SIM_BENCH, or the default)
    std::string path;                 // --library PATH (wins over --sim)
    bool trace = false;               // --trace: the library traces to standard error (RZ740_TRACE=stderr)
};

constexpr const char* kSimulatedBase = "RZ740COMMANDLIB_sim";

// The default simulated controller, which lives on across runs: SIM00001 on
// COM5 (ten times real time) and a bare COM1, with its state in a file of the
// runtime directory. The bench's text for a state file.
std::string PersistentBenchText(const std::string& statePath);
// The bench and state files of the default simulated controller; "" when there is no runtime directory.
std::string PersistentBenchPath();
std::string PersistentStatePath();
// Returns the default simulated controller to its factory state; false when there was nothing to reset.
bool ResetSimulatedController();

// The candidate files for a choice, most preferred first. builtSimulated is
// the simulated library in the build tree ("" when unknown).
std::vector<std::string> LibraryCandidates(const LibraryChoice& choice, const std::string& executableDir,
                                           const std::string& builtSimulated);

// A loaded library with every export resolved.
class Library {
public:
    // Loads the first candidate that exists; throws ToolError naming what failed.
    static std::unique_ptr<Library> Load(const LibraryChoice& choice);
    // Loads this file; throws ToolError when it cannot be loaded or lacks an export.
    static std::unique_ptr<Library> LoadFile(const std::string& path);

    const LibraryApi& api() const { return api_; }
    const std::string& path() const { return path_; }
    // Whether this is the simulated library, whose devices are no real hardware.
    bool simulated() const;

private:
    std::unique_ptr<SharedLibrary> library_;
    LibraryApi api_;
    std::string path_;
};

} // namespace rz740ctl

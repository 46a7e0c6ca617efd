#include "library_choice.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host.h"
#include "rz740/client/sim_state.h"
#include "rz740/error.h"
#include "tool_error.h"

#ifndef RZ740CTL_BUILT_SIMULATED
#define RZ740CTL_BUILT_SIMULATED ""
#endif
// Where an installation keeps the libraries, seen from the tool's directory.
#ifndef RZ740CTL_INSTALLED_LIBRARY_DIR
#define RZ740CTL_INSTALLED_LIBRARY_DIR "../lib"
#endif

namespace rz740ctl {

using rz740::client::Library;
using rz740::client::LibraryKind;
using rz740::client::LibrarySearch;
using rz740::client::SharedLibraryFileName;

namespace {

constexpr const char* kBenchVariable = "RZ740_SIM_BENCH";
constexpr const char* kTraceVariable = "RZ740_TRACE";
constexpr const char* kBenchFile = "sim-bench.json"; // in the runtime directory
constexpr const char* kStateFile = "sim-state.json";

std::string Join(const std::string& dir, const std::string& file) {
    if (dir.empty()) return file;
    return dir + PathSeparator() + file;
}

std::string RuntimeFile(const char* name) {
    std::string dir = RuntimeDirectory();
    return dir.empty() ? "" : Join(dir, name);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the default bench unless it is there already; a whole file renamed into place.
void WriteBench(const std::string& path, const std::string& text) {
    if (ReadAll(path) == text) return;
    std::string temporary = path + "." + std::to_string(std::random_device{}()) + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw ToolError("cannot write " + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        if (ReadAll(path) != text) throw ToolError("cannot write " + path);
    }
}

// A bench named by --sim or RZ740_SIM_BENCH must be there: the simulated library would only complain and list nothing.
void RequireBench(const std::string& path, const char* from) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw UsageError(std::string("the bench ") + path + (from ? std::string(" (from ") + from + ")" : "") +
                         (std::filesystem::exists(path, error) ? " is not a file" : " does not exist"));
    if (!std::ifstream(path)) throw UsageError("the bench " + path + " cannot be read");
}

// Points the simulated library at the bench that the choice asks for.
void ChooseBench(const LibraryChoice& choice) {
    if (!choice.bench.empty()) {
        RequireBench(choice.bench, nullptr);
        SetEnvironment(kBenchVariable, choice.bench);
        return;
    }
    std::string inherited = GetEnvironment(kBenchVariable);
    if (!inherited.empty()) return RequireBench(inherited, kBenchVariable);
    std::string dir = RuntimeDirectory();
    if (dir.empty()) return; // no runtime directory: the library's built-in bench, which forgets
    std::string bench = Join(dir, kBenchFile), state = Join(dir, kStateFile);
    WriteBench(bench, PersistentBenchText(state));
    SetEnvironment(kBenchVariable, bench);
}

} // namespace

std::string PersistentBenchText(const std::string& statePath) {
    nlohmann::json bench{
        {"emulator", {{"speed", 10}, {"stateFile", statePath}}},
        {"serialPorts",
         {{{"port", "COM5"},
           {"usb",
            {{"vendorId", "1a2b"}, {"productId", "3c4d"}, {"manufacturer", "Quorvane"},
             {"product", "RZ740 Temperature Controller"}, {"serialNumber", "SIM00001"}}},
           {"line", "emulator"}},
          {{"port", "COM1"}, {"line", "none"}}}}};
    return bench.dump(1) + "\n";
}

std::string PersistentBenchPath() { return RuntimeFile(kBenchFile); }
std::string PersistentStatePath() { return RuntimeFile(kStateFile); }

// Under the state file's lock, as the simulated library reads and writes it:
// a command of another rz740ctl that is running ends first, and cannot save
// its state over the reset afterwards.
bool ResetSimulatedController() {
    std::string state = PersistentStatePath();
    return !state.empty() && rz740::client::ResetSimulatedState(state);
}

rz740::client::LibrarySearch SearchFor(const LibraryChoice& choice, const std::string& executableDir,
                                       const std::string& builtSimulated) {
    rz740::client::LibrarySearch search;
    search.kind = choice.simulated ? LibraryKind::Simulated : LibraryKind::Real;
    search.path = choice.path;
    search.places = {executableDir};
    if (!executableDir.empty()) {
        search.places.push_back(Join(executableDir, RZ740CTL_INSTALLED_LIBRARY_DIR));
        search.places.push_back(choice.simulated ? Join(Join(executableDir, ".."), "sim") : Join(executableDir, ".."));
    }
    search.systemSearch = !choice.simulated;
    search.builtSimulated = builtSimulated;
    return search;
}

std::shared_ptr<const Library> LoadLibrary(const LibraryChoice& choice) {
    if (choice.trace) SetEnvironment(kTraceVariable, "stderr"); // read by the library once, after it is loaded
    if (choice.simulated) ChooseBench(choice);
    LibrarySearch search = SearchFor(choice, ExecutableDirectory(), RZ740CTL_BUILT_SIMULATED);
    std::string variable = GetEnvironment(choice.simulated ? rz740::client::kSimulatedLibraryVariable
                                                           : rz740::client::kLibraryVariable);
    bool named = !choice.path.empty() || !variable.empty();
    try {
        return Library::Load(search);
    } catch (const rz740::Error& e) {
        if (named) throw ToolError(e.what());
        if (!choice.simulated) // nothing on disk and the system's search found nothing either: there may be no hardware
            throw ToolError(std::string(e.what()) + " (to try rz740ctl without hardware, add --sim)");
        bool found = false;
        for (const std::string& candidate : LibraryCandidates(search, variable)) {
            std::error_code ignored;
            found = found || std::filesystem::exists(candidate, ignored);
        }
        if (found) throw ToolError(e.what());
        throw ToolError("the simulated library " + SharedLibraryFileName(rz740::client::kSimulatedBase) +
                        " is neither next to rz740ctl nor in the build tree (build it, or give --library PATH)");
    }
}

} // namespace rz740ctl

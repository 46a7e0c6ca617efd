#include "library.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/state_lock.h"
#include "tool_error.h"

#ifndef RZ740CTL_BUILT_SIMULATED
#define RZ740CTL_BUILT_SIMULATED ""
#endif
// Where an installation keeps the libraries, seen from the tool's directory.
#ifndef RZ740CTL_INSTALLED_LIBRARY_DIR
#define RZ740CTL_INSTALLED_LIBRARY_DIR "../lib"
#endif

namespace rz740ctl {

namespace {

constexpr const char* kBenchVariable = "RZ740_SIM_BENCH";
constexpr const char* kTraceVariable = "RZ740_TRACE";

std::string Join(const std::string& dir, const std::string& file) {
    if (dir.empty()) return file;
    return dir + PathSeparator() + file;
}

bool UseSimulated(const LibraryChoice& choice) { return choice.simulated || !HostHasRealLibrary(); }

std::string JoinNames(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 5; // the message stays one readable line
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
    return text;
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
    std::string bench = PersistentBenchPath(), state = PersistentStatePath();
    if (bench.empty()) return; // no runtime directory: the library's built-in bench, which forgets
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

std::string PersistentBenchPath() { return RuntimeFile("sim-bench.json"); }
std::string PersistentStatePath() { return RuntimeFile("sim-state.json"); }

// Under the state file's lock, as the simulated library reads and writes it:
// a command of another rz740ctl that is running ends first, and cannot save
// its state over the reset afterwards.
bool ResetSimulatedController() {
    std::string state = PersistentStatePath();
    return !state.empty() && rz740::sim::RemoveStateFile(state);
}

std::vector<std::string> LibraryCandidates(const LibraryChoice& choice, const std::string& executableDir,
                                           const std::string& builtSimulated) {
    if (!choice.path.empty()) return {choice.path};
    // Next to the executable, in an installation's library directory, where
    // the build tree keeps it; last the build's own simulated library, or the
    // system's search for the real one.
    bool simulated = UseSimulated(choice);
    std::string file = SharedLibraryFileName(simulated ? kSimulatedBase : RealLibraryBase());
    std::vector<std::string> candidates{Join(executableDir, file)};
    if (!executableDir.empty()) {
        std::string up = Join(executableDir, "..");
        candidates.push_back(Join(Join(executableDir, RZ740CTL_INSTALLED_LIBRARY_DIR), file));
        candidates.push_back(simulated ? Join(Join(up, "sim"), file) : Join(up, file));
    }
    if (!simulated) candidates.push_back(file);
    else if (!builtSimulated.empty()) candidates.push_back(builtSimulated);
    return candidates;
}

std::unique_ptr<Library> Library::Load(const LibraryChoice& choice) {
    if (choice.trace) SetEnvironment(kTraceVariable, "stderr"); // read by the library once, after it is loaded
    if (UseSimulated(choice)) ChooseBench(choice);
    std::vector<std::string> candidates = LibraryCandidates(choice, ExecutableDirectory(), RZ740CTL_BUILT_SIMULATED);
    for (const std::string& candidate : candidates) {
        std::error_code ignored;
        if (std::filesystem::exists(candidate, ignored))
            return LoadFile(std::filesystem::path(candidate).lexically_normal().string());
    }
    if (choice.path.empty() && UseSimulated(choice))
        throw ToolError("the simulated library " + SharedLibraryFileName(kSimulatedBase) +
                        " is neither next to rz740ctl nor in the build tree (build it, or give --library PATH)");
    // Nothing on disk: let the system's search have the last word.
    try {
        return LoadFile(candidates.back());
    } catch (const ToolError& e) {
        if (!choice.path.empty()) throw;
        throw ToolError(std::string(e.what()) + " (to try rz740ctl without hardware, add --sim)", e.exitCode());
    }
}

bool Library::simulated() const {
    return std::filesystem::path(path_).filename().string().find(kSimulatedBase) != std::string::npos;
}

std::unique_ptr<Library> Library::LoadFile(const std::string& path) {
    std::string error;
    auto shared = LoadSharedLibrary(path, error);
    if (!shared) {
        // dlerror() names the file itself; say it once.
        if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
        throw ToolError("cannot load the library " + path + ": " + error);
    }
    auto library = std::unique_ptr<Library>(new Library());
    std::vector<std::string> missing =
        ResolveExports([&](const char* name) { return shared->Symbol(name); }, library->api_);
    if (!missing.empty())
        throw ToolError("the library " + path + " lacks " + std::to_string(missing.size()) + " of the " +
                        std::to_string(ExportCount()) + " functions: " + JoinNames(missing));
    library->library_ = std::move(shared);
    library->path_ = path;
    return library;
}

} // namespace rz740ctl

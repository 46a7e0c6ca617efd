#include "library.h"

#include <filesystem>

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

} // namespace

std::vector<std::string> LibraryCandidates(const LibraryChoice& choice, const std::string& executableDir,
                                           const std::string& builtSimulated) {
    if (!choice.path.empty()) return {choice.path};
    if (!UseSimulated(choice)) {
        std::string file = SharedLibraryFileName(kRealBase);
        return {Join(executableDir, file), file};
    }
    // Next to the executable, in an installation's library directory, or
    // where the build tree keeps it.
    std::string file = SharedLibraryFileName(kSimulatedBase);
    std::vector<std::string> candidates{Join(executableDir, file)};
    if (!executableDir.empty()) {
        candidates.push_back(Join(Join(executableDir, RZ740CTL_INSTALLED_LIBRARY_DIR), file));
        candidates.push_back(Join(Join(Join(executableDir, ".."), "sim"), file));
    }
    if (!builtSimulated.empty()) candidates.push_back(builtSimulated);
    return candidates;
}

std::unique_ptr<Library> Library::Load(const LibraryChoice& choice) {
    if (UseSimulated(choice) && !choice.bench.empty()) SetEnvironment(kBenchVariable, choice.bench);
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
    return LoadFile(candidates.back());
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

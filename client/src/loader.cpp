/*
 * Finds the library file, loads it and fills a table of its functions. Load picks the environment
 * variable by library kind, has LibraryCandidates list the places in order of preference, and
 * passes one choice to LoadFile. LoadFile either returns a Library with a complete function table
 * or throws; a library that lacks functions is not handed out.
 */
#include "rz740/client/loader.h"

#include <filesystem>

#include "rz740/error.h"

namespace rz740::client {

namespace {

std::string Join(const std::string& dir, const std::string& file) {
    if (dir.empty()) return file;
    return dir + PathSeparator() + file;
}

std::string JoinNames(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 5; // the message stays one readable line
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
    return text;
}

} // namespace

// An explicit path wins alone, then the variable's value alone; neither falls back to the list.
// Otherwise the order is the given places, the bare name for the system's search, and last the
// built simulated library.
std::vector<std::string> LibraryCandidates(const LibrarySearch& search, const std::string& fromVariable) {
    if (!search.path.empty()) return {search.path};
    if (!fromVariable.empty()) return {fromVariable};
    bool simulated = search.kind == LibraryKind::Simulated;
    std::string file = SharedLibraryFileName(simulated ? kSimulatedBase : RealLibraryBase());
    std::vector<std::string> candidates;
    for (const std::string& place : search.places) candidates.push_back(Join(place, file));
    if (search.systemSearch) candidates.push_back(file);
    if (simulated && !search.builtSimulated.empty()) candidates.push_back(search.builtSimulated);
    return candidates;
}

std::shared_ptr<const Library> Library::Load(const LibrarySearch& search) {
    const char* variable = search.kind == LibraryKind::Simulated ? kSimulatedLibraryVariable : kLibraryVariable;
    std::vector<std::string> candidates = LibraryCandidates(search, GetEnvironment(variable));
    if (candidates.empty()) throw Error(Failure::kLibrary, "no place to look for the library");
    // A bare file name is not looked for in the working directory: the system's search has it.
    auto bare = [](const std::string& c) { return std::filesystem::path(c).filename() == c; };
    // Files that exist go first, even if the bare name stands earlier in the list. An error while
    // looking counts as not there.
    for (const std::string& candidate : candidates) {
        std::error_code ignored;
        if (!bare(candidate) && std::filesystem::exists(candidate, ignored))
            return LoadFile(std::filesystem::path(candidate).lexically_normal().string());
    }
    for (const std::string& candidate : candidates)
        if (bare(candidate)) return LoadFile(candidate);
    // Nothing exists and no name is bare, so loading the last candidate gives an error that names
    // a path. The list is not empty here, as checked above.
    return LoadFile(candidates.back());
}

bool Library::simulated() const {
    return std::filesystem::path(path_).filename().string().find(kSimulatedBase) != std::string::npos;
}

std::shared_ptr<const Library> Library::LoadFile(const std::string& path) {
    std::string error;
    auto shared = LoadSharedLibrary(path, error);
    if (!shared) {
        // dlerror() names the file itself; say it once.
        if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
        throw Error(Failure::kLibrary, "cannot load the library " + path + ": " + error);
    }
    std::shared_ptr<Library> library(new Library());
    std::vector<std::string> missing =
        ResolveExports([&](const char* name) { return shared->Symbol(name); }, library->api_);
    if (!missing.empty())
        throw Error(Failure::kLibrary, "the library " + path + " lacks " + std::to_string(missing.size()) + " of the " +
                                           std::to_string(ExportCount()) + " functions: " + JoinNames(missing));
    // The function table points into the loaded library, so the object must hold it for as long as
    // the table is used.
    library->library_ = std::move(shared);
    library->path_ = path;
    return library;
}

} // namespace rz740::client

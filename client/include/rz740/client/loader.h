// Finding and loading a build of the library, with every export resolved.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rz740/client/function_table.h"
#include "rz740/client/host.h"

namespace rz740::client {

enum class LibraryKind { Real, Simulated };

constexpr const char* kSimulatedBase = "RZ740COMMANDLIB_sim";
// The file of the real library (RZ740_LIBRARY) or of the simulated one
// (RZ740_SIM_LIBRARY); when set, nothing else is tried.
constexpr const char* kLibraryVariable = "RZ740_LIBRARY";
constexpr const char* kSimulatedLibraryVariable = "RZ740_SIM_LIBRARY";

// Where to look for a library.
struct LibrarySearch {
    LibraryKind kind = LibraryKind::Real;
    std::string path;                 // the file the caller names: the only candidate
    std::vector<std::string> places;  // directories of the front end's own, most preferred first
    bool systemSearch = true;         // then the library's bare file name: the system's search
    std::string builtSimulated;       // the build tree's simulated library, tried last ("" when none)
};

// The candidate files, most preferred first: the path given; else the file
// that the kind's variable names (`fromVariable`, "" when unset); else the
// library's file in each place, its bare file name (the system's search) and
// `builtSimulated`.
std::vector<std::string> LibraryCandidates(const LibrarySearch& search, const std::string& fromVariable);

// A loaded library with every export resolved; unloaded with the last reference.
class Library {
public:
    // The first candidate file that exists, else the system's search (when
    // it is a candidate), else the last candidate; throws rz740::Error
    // (kLibrary) naming what failed.
    static std::shared_ptr<const Library> Load(const LibrarySearch& search);
    // Loads this file; throws rz740::Error (kLibrary) when it cannot be loaded or lacks an export.
    static std::shared_ptr<const Library> LoadFile(const std::string& path);

    const LibraryApi& api() const { return api_; }
    const std::string& path() const { return path_; }
    // Whether this is the simulated library, whose devices are no real hardware.
    bool simulated() const;

private:
    Library() = default;
    std::unique_ptr<SharedLibrary> library_;
    LibraryApi api_;
    std::string path_;
};

} // namespace rz740::client

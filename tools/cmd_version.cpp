// rz740ctl --version and rz740ctl --sim reset.
#include "commands.h"
#include "tool_error.h"

#ifndef RZ740CTL_VERSION
#define RZ740CTL_VERSION "unknown"
#endif

namespace rz740ctl {

int RunVersion(const CommonOptions& common, std::ostream& out) {
    out << "rz740ctl " << RZ740CTL_VERSION << "\n";
    auto library = LoadLibrary(common.library);
    // The library has no version export; its version is the release that this
    // rz740ctl was built with (a build constant), shown with the file it loaded.
    out << "library  " << RZ740CTL_VERSION << " (" << ExportCount() << " exports) " << library->path() << "\n";
    return 0;
}

void DeclareReset(Command&) {}

int RunReset(CommonOptions& common, const Command&, std::ostream& out) {
    if (!common.library.simulated || !common.library.bench.empty() || !common.library.path.empty())
        throw UsageError("reset returns the default simulated controller to its factory state: rz740ctl --sim reset");
    if (PersistentStatePath().empty()) throw ToolError("there is no runtime directory for the simulated controller");
    bool had = ResetSimulatedController();
    out << "the simulated controller is in its factory state" << (had ? "" : " (it was already)") << "\n";
    return 0;
}

} // namespace rz740ctl

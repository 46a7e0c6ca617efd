// The platform unit of the simulated library: a virtual machine built from
// the bench file that RZ740_SIM_BENCH names, or from the built-in bench.
#include <cstdio>
#include <cstdlib>

#include "sim/sim_platform.h"

namespace rz740 {

namespace sim {

namespace {

std::optional<std::string> BenchFromEnvironment() {
    const char* path = std::getenv("RZ740_SIM_BENCH");
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::string(path);
}

void ComplainOnStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace

BenchMachine& TheBenchMachine() {
    static BenchMachine machine(BenchFromEnvironment, ComplainOnStandardError);
    return machine;
}

} // namespace sim

Platform& SystemPlatform() { return sim::TheBenchMachine().platform(); }

} // namespace rz740

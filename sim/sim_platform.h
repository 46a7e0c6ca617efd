// The simulated library's one machine, behind SystemPlatform().
#pragma once

#include "sim/bench_machine.h"

namespace rz740::sim {

// The process-wide machine, read from RZ740_SIM_BENCH (or the built-in bench) at every refresh.
BenchMachine& TheBenchMachine();

} // namespace rz740::sim

#include "rz740/client/sim_state.h"

// The one piece of the simulated library a host program links: the state file's lock.
#include "sim/state_lock.h"

namespace rz740::client {

bool ResetSimulatedState(const std::string& statePath) { return rz740::sim::RemoveStateFile(statePath); }

} // namespace rz740::client

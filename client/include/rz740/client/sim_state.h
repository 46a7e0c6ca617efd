// The state file of a simulated controller (a bench's emulator.stateFile).
#pragma once

#include <string>

namespace rz740::client {

// Puts the simulated controller whose state lives in `statePath` back into
// its factory state: deletes the file under the state file's lock, so that a
// command running in another process ends (and saves) first and none saves
// its old state afterwards. False when there was no state file.
bool ResetSimulatedState(const std::string& statePath);

} // namespace rz740::client

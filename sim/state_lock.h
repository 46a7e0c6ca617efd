// The lock of a state file, which every process that reads or writes the
// state takes: the simulated library around each command (state_file.cpp),
// rz740ctl around a reset. It depends on nothing but the host's file calls
// (host_file_lock_*.cpp), so a host program links it (rz740_state_lock)
// without the simulated library's internals.
#pragma once

#include <memory>
#include <string>

namespace rz740::sim {

// An exclusive lock on a file, held while the object lives (host_file_lock_*.cpp).
class FileLock {
public:
    virtual ~FileLock() = default;
};
// Blocks until the lock on `path` is held (the file is created); nullptr when it cannot be taken.
std::unique_ptr<FileLock> LockFile(const std::string& path);

// Blocks until the lock of the state file `statePath` is held: an exclusive lock on statePath + ".lock".
std::unique_ptr<FileLock> LockStateFile(const std::string& statePath);

// Deletes the state file under its lock, so that the controller is in its
// factory state from the next command on: a command running in another
// process ends (and saves) first, and none saves its old state afterwards.
// False when there was no state file. The lock file stays (a process may be
// waiting for it). Without the lock (it cannot be taken) the file is deleted all the same.
bool RemoveStateFile(const std::string& statePath);

} // namespace rz740::sim

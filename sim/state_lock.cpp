/*
 * Derives the lock's path from the state file's and deletes the state under that lock; a failed
 * deletion returns false.
 */
#include "sim/state_lock.h"

#include <filesystem>

namespace rz740::sim {

std::unique_ptr<FileLock> LockStateFile(const std::string& statePath) { return LockFile(statePath + ".lock"); }

bool RemoveStateFile(const std::string& statePath) {
    auto lock = LockStateFile(statePath);
    std::error_code error;
    return std::filesystem::remove(statePath, error);
}

} // namespace rz740::sim

// An emulated controller that lives on across processes: its state is kept
// in a JSON file, read before and written after every write of the host, under
// a lock that other processes honour. Model time between two processes is made
// up from the wall clock, so temperatures and auto-tuning move on meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "emulator/emulator_line.h"

namespace rz740::sim {

// An exclusive lock on a file, held while the object lives (host_file_lock_*.cpp).
class FileLock {
public:
    virtual ~FileLock() = default;
};
// Blocks until the lock on `path` is held (the file is created); nullptr when it cannot be taken.
std::unique_ptr<FileLock> LockFile(const std::string& path);

// The snapshot and the wall-clock time (ms since the epoch) at which it was taken, as JSON text.
std::string SnapshotText(const emu::ControllerSnapshot& snapshot, std::int64_t wallMs);
// Parses SnapshotText; nullopt for anything else (a damaged file starts afresh).
std::optional<std::pair<emu::ControllerSnapshot, std::int64_t>> ParseSnapshot(const std::string& text);

class PersistentEmulatorLine : public emu::EmulatorLine {
public:
    PersistentEmulatorLine(std::string statePath, emu::ControllerOptions controller);
    // Loads the state, lets the wall-clock time since it was saved pass, runs the bytes and saves.
    long Written(const char* bytes, std::size_t count, std::int64_t now) override;

private:
    void Load(std::int64_t wallMs);
    void Save(std::int64_t wallMs);

    std::string path_;
    emu::ControllerSnapshot factory_;
};

} // namespace rz740::sim

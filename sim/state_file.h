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
#include "sim/state_lock.h"

namespace rz740::sim {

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

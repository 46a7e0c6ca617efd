/*
 * Keeps an emulated controller's state in a JSON file, so that each write of the host acts on what
 * was last saved there. Written takes the file's lock, then the line's own, loads the snapshot,
 * moves the model on by the wall-clock time since the save, runs the bytes and saves. SnapshotText
 * and ParseSnapshot share the kSettings and kDevice tables, so a field listed there is both
 * written and required. Parse errors travel as exceptions up to ParseSnapshot, which returns
 * nullopt, and Load then restores the factory snapshot.
 */
#include "sim/state_file.h"

#include "sim/bench_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

namespace rz740::sim {

namespace {

using json = nlohmann::json;

// A file with another number parses as nullopt, so raising this sends controllers saved earlier
// back to their factory state.
constexpr int kFormat = 1;
// About 31.7 years of model time. The cap also keeps the double within the range of std::int64_t
// before Load casts it.
constexpr double kLongestCatchUpMs = 1e12; // the plant settles long before

// The integer settings of a channel, by name, as member pointers: one table for both directions.
struct IntField {
    // The JSON key. Renaming one, or adding an entry, makes files saved before unreadable, since a
    // missing key throws.
    const char* name;
    int emu::ChannelSettings::*member;
};
constexpr IntField kSettings[] = {
    {"targetTenths", &emu::ChannelSettings::targetTenths}, {"maxTemperature", &emu::ChannelSettings::maxTemperature},
    {"minTemperature", &emu::ChannelSettings::minTemperature}, {"maxVoltageTenths", &emu::ChannelSettings::maxVoltageTenths},
    {"maxCurrentMilli", &emu::ChannelSettings::maxCurrentMilli}, {"currentSetMilli", &emu::ChannelSettings::currentSetMilli},
    {"mode", &emu::ChannelSettings::mode}, {"offsetTenths", &emu::ChannelSettings::offsetTenths},
    {"sensorType", &emu::ChannelSettings::sensorType}, {"sensorParameter", &emu::ChannelSettings::sensorParameter},
    {"ntcBeta", &emu::ChannelSettings::ntcBeta}, {"extBeta", &emu::ChannelSettings::extBeta},
    {"t0", &emu::ChannelSettings::t0}, {"r0", &emu::ChannelSettings::r0},
    {"hartA", &emu::ChannelSettings::hartA}, {"hartB", &emu::ChannelSettings::hartB},
    {"hartC", &emu::ChannelSettings::hartC}, {"trigger", &emu::ChannelSettings::trigger},
    {"kpHundredths", &emu::ChannelSettings::kpHundredths}, {"tiHundredths", &emu::ChannelSettings::tiHundredths},
    {"tdHundredths", &emu::ChannelSettings::tdHundredths}, {"periodMs", &emu::ChannelSettings::periodMs},
};

struct DeviceField {
    const char* name;
    int emu::DeviceSettings::*member;
};
constexpr DeviceField kDevice[] = {
    {"channels", &emu::DeviceSettings::channels}, {"brightness", &emu::DeviceSettings::brightness},
    {"knob", &emu::DeviceSettings::knob}, {"dark", &emu::DeviceSettings::dark}, {"quiet", &emu::DeviceSettings::quiet},
};

// The result is stored by position, without keys, so TuneFromJson must read its four numbers in
// this same order.
json TuneToJson(const emu::Autotune& t) {
    return {{"state", t.state}, {"progress", t.progress}, {"startedAt", t.startedAt}, {"hasResult", t.hasResult},
            {"result", {t.result.kpHundredths, t.result.tiHundredths, t.result.tdHundredths, t.result.periodMs}}};
}

emu::Autotune TuneFromJson(const json& j) {
    emu::Autotune t;
    t.state = j.at("state").get<int>();
    t.progress = j.at("progress").get<int>();
    t.startedAt = j.at("startedAt").get<std::int64_t>();
    t.hasResult = j.at("hasResult").get<bool>();
    const json& r = j.at("result");
    t.result = {r.at(0).get<int>(), r.at(1).get<int>(), r.at(2).get<int>(), r.at(3).get<int>()};
    return t;
}

json ChannelToJson(const emu::ChannelState& c) {
    json settings = json::object();
    for (const IntField& f : kSettings) settings[f.name] = c.settings.*f.member;
    return {{"settings", settings}, {"enabled", c.enabled}, {"temperature", c.temperature},
            {"currentAmps", c.currentAmps}, {"voltage", c.voltage}, {"tune", TuneToJson(c.tune)}};
}

emu::ChannelState ChannelFromJson(const json& j) {
    emu::ChannelState c;
    for (const IntField& f : kSettings) c.settings.*f.member = j.at("settings").at(f.name).get<int>();
    c.enabled = j.at("enabled").get<int>();
    c.temperature = j.at("temperature").get<double>();
    c.currentAmps = j.at("currentAmps").get<double>();
    c.voltage = j.at("voltage").get<double>();
    c.tune = TuneFromJson(j.at("tune"));
    // The throw ends in ParseSnapshot like a missing key, so one bad reading rejects the whole
    // file.
    if (!std::isfinite(c.temperature) || !std::isfinite(c.currentAmps) || !std::isfinite(c.voltage))
        throw std::out_of_range("not a finite reading");
    return c;
}

// The system clock, not the steady one: the value is saved and later compared by another process,
// perhaps after a restart of the host.
std::int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::string SnapshotText(const emu::ControllerSnapshot& s, std::int64_t wallMs) {
    json device = json::object();
    for (const DeviceField& f : kDevice) device[f.name] = s.device.*f.member;
    // The two channels are JSON objects, not name-value pairs, so the inner braces make an array,
    // which ParseSnapshot reads back by index.
    json j{{"format", kFormat}, {"savedAtMs", wallMs}, {"modelMs", s.modelMs}, {"noiseState", s.noiseState},
           {"device", device}, {"channels", {ChannelToJson(s.channels[0]), ChannelToJson(s.channels[1])}}};
    return j.dump(1) + "\n";
}

// Fills a local snapshot and returns it only when complete, so a file that fails halfway leaves
// nothing partly restored.
std::optional<std::pair<emu::ControllerSnapshot, std::int64_t>> ParseSnapshot(const std::string& text) {
    try {
        json j = json::parse(text);
        if (j.at("format").get<int>() != kFormat) return std::nullopt;
        emu::ControllerSnapshot s;
        s.modelMs = j.at("modelMs").get<std::int64_t>();
        s.noiseState = j.at("noiseState").get<std::uint32_t>();
        for (const DeviceField& f : kDevice) s.device.*f.member = j.at("device").at(f.name).get<int>();
        const json& channels = j.at("channels");
        // Reading indexes 0 and 1 would accept a longer array; the size check refuses it.
        if (channels.size() != 2) return std::nullopt;
        for (std::size_t i = 0; i < 2; ++i) s.channels[i] = ChannelFromJson(channels.at(i));
        return std::make_pair(s, j.at("savedAtMs").get<std::int64_t>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The factory snapshot is taken once the base class has built the controller and before any write
// reaches it. The parameter hides the method of the same name, hence this->.
PersistentEmulatorLine::PersistentEmulatorLine(std::string statePath, emu::ControllerOptions controller)
    : EmulatorLine(std::move(controller)), path_(std::move(statePath)), factory_(this->controller().Snapshot()) {}

long PersistentEmulatorLine::Written(const char* bytes, std::size_t count, std::int64_t now) {
    // Declared before the line's hold, so it is released after it, when the save is done.
    auto lock = LockStateFile(path_);
    auto held = Hold(); // after the file's lock: no thread waits for that one while holding this
    // Read after the wait for the locks and used for both Load and Save, so time spent running the
    // bytes counts towards the next catch-up.
    std::int64_t wall = WallMs();
    Load(wall);
    long written = EmulatorLine::Written(bytes, count, now);
    // Without the file's lock the bytes still run and are answered, but the file is left alone.
    if (lock) Save(wall);
    return written;
}

void PersistentEmulatorLine::Load(std::int64_t wallMs) {
    // Read as a bench is: a FIFO or a device in its place must not hang or flood the write.
    std::string text;
    // An empty return from ReadBenchFile counts as success; anything else is treated as no saved
    // state.
    auto saved = ReadBenchFile(path_, text).empty() ? ParseSnapshot(text) : std::nullopt;
    // No file, or a damaged one: the factory state, as at power-up.
    controller().Restore(saved ? saved->first : factory_);
    if (!saved) return;
    // A wall clock set back since the save gives 0 rather than a negative step.
    double elapsed = static_cast<double>(std::max<std::int64_t>(0, wallMs - saved->second));
    // Wall time is scaled by the emulator's speed: 3000 ms at speed 5 advance the model by 15000
    // ms.
    double model = std::min(elapsed * controller().options().speed, kLongestCatchUpMs);
    controller().AdvanceModel(static_cast<std::int64_t>(model));
}

void PersistentEmulatorLine::Save(std::int64_t wallMs) {
    // A whole new file renamed over the old one: a reader never sees half of it.
    std::string temporary = path_ + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << SnapshotText(controller().Snapshot(), wallMs);
        // On a failed write the old state file stays in place. The enclosing block closes the
        // stream before the rename.
        if (!out.flush()) return;
    }
    std::remove(path_.c_str()); // rename does not replace a file on Windows
    std::rename(temporary.c_str(), path_.c_str());
}

} // namespace rz740::sim

/*
 * Loads the simulated library at run time and writes the JSON bench files that describe its serial
 * ports. NumberedPorts makes a list of ports, WriteBench turns such a list into a file, and
 * UseBench names a file in the environment. A port is tied either to a terminal's path or to the
 * built-in emulator.
 */
#include "sim_library.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace rz740::bench {

namespace {
template <class F>
void Resolve(void* handle, const char* name, F& f) {
    // The handle is tested first because glibc's dlsym takes a null handle as a search through
    // everything already loaded, which could find an unrelated function.
    f = handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}
} // namespace

SimLibrary::SimLibrary(const std::string& path) {
    // RTLD_NOW resolves the library's functions here, so a missing one fails the load and no
    // lookup falls into a measured call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    Resolve(handle_, "List", list);
    Resolve(handle_, "Open", open);
    Resolve(handle_, "Close", close);
    Resolve(handle_, "GetActualTemperature", getActualTemperature);
}

// The library's process-wide state lives until the process ends, as for a host that keeps it loaded.
SimLibrary::~SimLibrary() = default;

// Changes the environment of the whole process, which child processes started later inherit unless
// given another value.
void SimLibrary::UseBench(const std::string& path) { setenv("RZ740_SIM_BENCH", path.c_str(), 1); }

bool WriteBench(const std::string& file, const std::vector<BenchPort>& ports) {
    nlohmann::json serialPorts = nlohmann::json::array();
    for (const BenchPort& p : ports) {
        nlohmann::json usb = {{"vendorId", "1a2b"},
                              {"productId", "3c4d"},
                              {"manufacturer", "Quorvane"},
                              {"product", "RZ740 Temperature Controller"},
                              {"serialNumber", p.serial}};
        // An empty path selects the emulator; otherwise the line is an object holding the
        // terminal's path.
        nlohmann::json line = p.linePath.empty() ? nlohmann::json("emulator") : nlohmann::json{{"path", p.linePath}};
        serialPorts.push_back({{"port", p.port}, {"usb", usb}, {"line", line}});
    }
    std::ofstream out(file, std::ios::trunc);
    out << nlohmann::json{{"serialPorts", serialPorts}}.dump(1) << '\n';
    return static_cast<bool>(out);
}

std::vector<BenchPort> NumberedPorts(int count, const std::vector<std::string>& linePaths) {
    std::vector<BenchPort> ports;
    for (int i = 0; i < count; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "BENCH%03d", i);
        // Ports beyond the given paths get an empty one, hence the emulator: with count 3 and two
        // paths, the last port is COM3 with serial BENCH002 and no terminal.
        std::string line = static_cast<std::size_t>(i) < linePaths.size() ? linePaths[static_cast<std::size_t>(i)] : "";
        ports.push_back({"COM" + std::to_string(i + 1), serial, line});
    }
    return ports;
}

} // namespace rz740::bench

// The sections of rz740_perf and the report they fill.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim_library.h"

namespace rz740::bench {

struct Options {
    bool quick = false; // one short round of everything: the test suite's smoke run
    int rounds = 7;
    std::string jsonPath;
    std::string simPath = RZ740_PERF_SIM_LIBRARY;
    std::string wineDir; // a win32 build directory; empty: the wine section is skipped
    std::string workDir; // scratch files (benches)
    std::string only;    // one section (exchange, wine, list); empty: all
};

// The printed tables and the JSON document.
struct Report {
    struct Table {
        std::string title;
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> notes;
    };
    std::vector<Table> tables;
    nlohmann::json json = nlohmann::json::object();
    void Print() const;
};

// Formats a number with the given decimals.
std::string Fixed(double value, int decimals);

// Query round trip, CPU while waiting, allocations, controllers round-robin and in parallel.
bool RunExchangeSections(SimLibrary& sim, const Options& options, Report& report);
// List at 1, 8, 32 and 128 ports: the core on a virtual machine and the simulated library.
bool RunListSection(SimLibrary& sim, const Options& options, Report& report);
// The Win32 simulated DLL's exchange under wine against a raw Win32 busy client.
bool RunWineSection(const Options& options, Report& report);

} // namespace rz740::bench

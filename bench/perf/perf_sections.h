// The sections of rz740_perf and the report they fill.
#pragma once

#include <string>
#include <vector>

#include "measure.h"
#include "sim_library.h"

namespace rz740::bench {

struct Options {
    bool quick = false; // one short round of everything: the test suite's smoke run
    int rounds = 9;
    std::string jsonPath;
    std::string simPath = RZ740_PERF_SIM_LIBRARY;
    std::string wineDir; // a win32 build directory; empty: the wine section is skipped
    std::string workDir; // scratch files (benches, trees)
    std::string only;    // one section; empty: all
    std::string rz740ctlBefore; // another build of rz740ctl for the start-up table, beside this one
    // Scales the number of queries per sample (quick runs take few).
    int Count(int full, int quick) const { return this->quick ? quick : full; }
    int Rounds(int full) const { return quick ? 1 : full; }
};

// Where a figure goes in the JSON document: the names of its objects, outermost first.
using JsonPath = std::vector<std::string>;

// The printed tables and the figures of the JSON document.
struct Report {
    struct Table {
        std::string title;
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> notes;
    };
    std::vector<Table> tables;
    void Print() const;
    // A figure: a number, a flag, or a spread ({"median", "q1", "q3"}).
    void Put(const JsonPath& path, double value);
    void Put(const JsonPath& path, bool value);
    void Put(const JsonPath& path, const Spread& spread);
    // The JSON document of every figure put, indented.
    std::string JsonText() const;

private:
    struct Figure {
        JsonPath path;
        enum Kind { kNumber, kFlag, kSpread } kind;
        Spread value; // a number or a flag in value.median
    };
    std::vector<Figure> figures_;
};

// Formats a number with the given decimals.
std::string Fixed(double value, int decimals);
// A figure over rounds as "median [q1-q3]".
std::string Shown(const Spread& s, int decimals);
// The build's rz740ctl; empty, with a "skipped" table titled `title` in the
// report, when this build has none.
std::string Rz740ctlOrSkip(Report& report, const std::string& title);
// A directory of this run's own for XDG_RUNTIME_DIR (the simulated controller's state).
std::string RuntimeDirectory(const Options& options);
// The text for a failed measurement, else `text`.
inline std::string Verdict(bool ok, const std::string& text) { return ok ? text : "FAILED"; }

// Query round trip natively, CPU while waiting, allocations, controllers round-robin and in parallel.
bool RunExchangeSections(SimLibrary& sim, const Options& options, Report& report);
// List: the native library on a fake sysfs tree against a plain scan, and
// the core on a virtual machine against the simulated library.
bool RunListSection(SimLibrary& sim, const Options& options, Report& report);
// The Win32 simulated DLL's exchange under wine against raw Win32 clients.
bool RunWineSection(const Options& options, Report& report);
// rz740ctl serve's event delay and CPU against a bare poller.
bool RunDashboardSection(const Options& options, Report& report);
// rz740ctl's start-up against /bin/true.
bool RunStartupSection(const Options& options, Report& report);
// The Python package's getter against a bare ctypes call.
bool RunPythonSection(SimLibrary& sim, const Options& options, Report& report);

// The child modes: rz740_perf --child MODE ARGS (each section's processes of
// their own); its exit status.
int RunChild(int argc, char** argv);

} // namespace rz740::bench

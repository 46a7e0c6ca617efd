// The Python package's cost per getter over the C call it makes, against a
// bare ctypes call's, in CPU time, in an interpreter process of its own
// (Debian's /usr/bin/python3 with the package from the source tree).
//
// A real call's own CPU time (an exchange) moves by more than the few
// microseconds measured here, so no overhead is taken as a difference to a C
// call in another process. Instead one interpreter takes turns, call by call:
//   - the bare ctypes call (argument types declared, as a careful caller
//     writes it) of GetActualTemperature with handle -1, which the library
//     refuses at once: what ctypes itself costs a call;
//   - the bare ctypes call with the controller's handle, and the package's
//     `controller.ch1.temperature`: the same exchange, so the difference of
//     their means is what the package adds to a bare call.
// The package's overhead is then that difference plus the ctypes call's own.
// The controller sits behind a pseudo-terminal of a peer process. Answering
// at once, the wait spins and the caches stay warm: that is the code's own
// cost, which the goal is about. Answering after 1 ms (as a controller does),
// every call sleeps, and the package's code then runs on cold caches; that
// figure is shown beside it.
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "child.h"
#include "peer.h"
#include "perf_sections.h"

namespace rz740::bench {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

const char* const kScript = R"(
import ctypes, sys, time
import rz740
calls, first = int(sys.argv[1]), int(sys.argv[2])
library = rz740.simulated()
controller = library.open("BENCHPY0")
dll = ctypes.CDLL(sys.argv[3])
get = dll.GetActualTemperature
get.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_float)]
get.restype = ctypes.c_int
value, handle, channel = ctypes.c_float(), controller.handle, controller.ch1
def refused():
    get(-1, 1, ctypes.byref(value))
def bare():
    get(handle, 1, ctypes.byref(value))
def package():
    channel.temperature
runs = [refused, bare, package]
took = {run: 0.0 for run in runs}
for run in runs * 10:
    run()
clock = time.thread_time
for i in range(calls):
    for k in range(3):
        run = runs[(first + i + k) % 3]
        start = clock()
        run()
        took[run] += clock() - start
print(*(took[run] * 1e6 / calls for run in runs))
controller.close()
)";

struct PythonFigures {
    double refused = 0, bare = 0, package = 0; // CPU us per call
};

// One interpreter's figures (CPU us per call).
bool PythonRound(const Options& options, const std::string& script, int calls, int first, PythonFigures& f) {
    Child python({kPython, script, std::to_string(calls), std::to_string(first), options.simPath},
                 {"PYTHONPATH=" + std::string(RZ740_SOURCE_DIR) + "/python", "RZ740_SIM_LIBRARY=" + options.simPath,
                  "RZ740_SIM_BENCH=" + options.workDir + "/python.json"},
                 options.workDir + "/python.err");
    std::string line;
    if (!python.ReadLine(line, 300000)) return false;
    std::istringstream fields(line);
    return static_cast<bool>(fields >> f.refused >> f.bare >> f.package) && python.Wait() == 0;
}

} // namespace

bool RunPythonSection(SimLibrary& sim, const Options& options, Report& report) {
    if (access(kPython, X_OK) != 0 || RZ740_PERF_SANITIZED) {
        report.tables.push_back({"Python package", {}, {}, {RZ740_PERF_SANITIZED ? "skipped: a sanitizer build's library does not load into Python"
                                                                                 : "skipped: no /usr/bin/python3"}});
        return true;
    }
    PeerProcess peer(1);
    std::string bench = options.workDir + "/python.json", script = options.workDir + "/python_getter.py";
    std::FILE* f = std::fopen(script.c_str(), "w");
    bool ok = peer.ok() && f != nullptr && std::fputs(kScript, f) >= 0;
    if (f) ok = std::fclose(f) == 0 && ok;
    ok = ok && WriteBench(bench, {{"COM1", "BENCHPY0", peer.paths()[0]}});
    // What the refused call costs in C, in this process (the library's handle check).
    Sample refusedInC = Measure(options.Count(100000, 100), [&] {
        float v = 0;
        return sim.getActualTemperature(-1, 1, &v) == -1;
    });
    const double cRefused = refusedInC.usPerQuery * refusedInC.cpuOverWall;
    const int rounds = options.Rounds(5);
    struct Setting {
        const char* name;
        int delayUs, calls;
        std::vector<double> ctypes, added, ratio;
    };
    Setting settings[] = {{"peer answering at once (warm)", 0, options.Count(3000, 30), {}, {}, {}},
                          {"peer answering after 1 ms (cold)", 1000, options.Count(800, 10), {}, {}, {}}};
    for (int r = 0; ok && r < rounds; ++r)
        for (Setting& s : settings) {
            PythonFigures p;
            bool fine = peer.SetDelayMicroseconds(s.delayUs) && PythonRound(options, script, s.calls, r, p);
            ok = ok && fine;
            if (!fine) break;
            double ctypes = p.refused - cRefused, added = p.package - p.bare;
            s.ctypes.push_back(ctypes), s.added.push_back(added);
            if (ctypes > 0) s.ratio.push_back((added + ctypes) / ctypes);
        }
    Report::Table t{"Python: CPU per getter (GetActualTemperature through the simulated library), " + std::to_string(rounds) +
                        " interpreters each",
                    {"controller", "bare ctypes over C, us", "package over bare, us", "package / bare overhead"}, {}, {}};
    for (Setting& s : settings) {
        t.rows.push_back({s.name, Verdict(ok, Shown(SpreadOf(s.ctypes), 2)), Verdict(ok, Shown(SpreadOf(s.added), 2)),
                          Verdict(ok, Shown(SpreadOf(s.ratio), 2))});
        const std::string kind = s.delayUs == 0 ? "warm" : "cold";
        report.Put({"python", kind, "ctypesOverheadUs"}, SpreadOf(s.ctypes));
        report.Put({"python", kind, "packageOverBareUs"}, SpreadOf(s.added));
        report.Put({"python", kind, "overheadRatio"}, SpreadOf(s.ratio));
    }
    t.notes.push_back("bare ctypes over C: a call the library refuses at once, less its " + Fixed(cRefused, 3) +
                      " us in C; package over bare: the same exchange through either, call by call in turn");
    t.notes.push_back("package / bare overhead: (package over bare + bare over C) / bare over C; goal (warm): <= 1.5");
    report.tables.push_back(t);
    return ok;
}

} // namespace rz740::bench

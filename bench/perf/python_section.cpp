// The Python package's cost per getter: CPU time per call of
// `controller.ch1.temperature` and of a bare ctypes call of the same export
// (argument types declared, as a careful caller writes it), in a separate
// interpreter process (Debian's /usr/bin/python3 with the package from the
// source tree), against the C call itself in this process. What each adds
// over the C call is its overhead; the goal compares the two. The simulated
// library's controllers sit behind pseudo-terminals of a peer process that
// answers after 1 ms: the C call's own CPU is then the exchange's few system
// calls, the same at any pace of calls (an emulated controller's model costs
// more the longer the time between commands, and the wait for a faster reply
// would spin).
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
calls, first = int(sys.argv[1]), sys.argv[2]
library = rz740.simulated()
controller = library.open("BENCHPY1")
dll = ctypes.CDLL(sys.argv[3])
get = dll.GetActualTemperature
get.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_float)]
get.restype = ctypes.c_int
value, handle, channel = ctypes.c_float(), controller.handle, controller.ch1
def bare():
    for _ in range(calls):
        get(handle, 1, ctypes.byref(value))
def package():
    for _ in range(calls):
        channel.temperature
def cpu_us(run):
    start = time.thread_time()
    run()
    return (time.thread_time() - start) * 1e6 / calls
bare(); package()
order = [bare, package] if first == "bare" else [package, bare]
took = {run: cpu_us(run) for run in order}
print(took[bare], took[package])
controller.close()
)";

// One interpreter's figures: CPU us per call of the bare ctypes call and of the package's getter.
bool PythonRound(const Options& options, const std::string& script, int calls, bool bareFirst, double& bare, double& package) {
    Child python({kPython, script, std::to_string(calls), bareFirst ? "bare" : "package", options.simPath},
                 {"PYTHONPATH=" + std::string(RZ740_SOURCE_DIR) + "/python", "RZ740_SIM_LIBRARY=" + options.simPath,
                  "RZ740_SIM_BENCH=" + options.workDir + "/python.json"},
                 options.workDir + "/python.err");
    std::string line;
    if (!python.ReadLine(line, 120000)) return false;
    std::istringstream fields(line);
    return static_cast<bool>(fields >> bare >> package) && python.Wait() == 0;
}

} // namespace

bool RunPythonSection(SimLibrary& sim, const Options& options, Report& report) {
    if (access(kPython, X_OK) != 0 || RZ740_PERF_SANITIZED) {
        report.tables.push_back({"Python package", {}, {}, {RZ740_PERF_SANITIZED ? "skipped: a sanitizer build's library does not load into Python"
                                                                                 : "skipped: no /usr/bin/python3"}});
        return true;
    }
    PeerProcess peer(2);
    std::string bench = options.workDir + "/python.json", script = options.workDir + "/python_getter.py";
    std::FILE* f = std::fopen(script.c_str(), "w");
    bool ok = peer.ok() && peer.SetDelayMicroseconds(1000) && f != nullptr && std::fputs(kScript, f) >= 0;
    if (f) ok = std::fclose(f) == 0 && ok;
    ok = ok && WriteBench(bench, {{"COM1", "BENCHPY0", peer.paths()[0]}, {"COM2", "BENCHPY1", peer.paths()[1]}});
    SimLibrary::UseBench(bench);
    char listing[1024] = {};
    int handle = ok && sim.list(listing, sizeof listing) == 2 ? sim.open("BENCHPY0", 115200, 3) : -1;
    if (handle < 0) return false;
    const int calls = options.Count(1000, 5), rounds = options.Rounds(5);
    std::vector<double> c, bare, package, ratio;
    for (int r = 0; r < rounds; ++r) {
        Sample s = Measure(calls, [&] {
            float v = 0;
            return sim.getActualTemperature(handle, 1, &v) == 0;
        });
        double b = 0, p = 0;
        bool fine = s.ok && PythonRound(options, script, calls, r % 2 == 0, b, p);
        ok = ok && fine;
        if (!fine) continue;
        double own = s.usPerQuery * s.cpuOverWall;
        c.push_back(own), bare.push_back(b), package.push_back(p);
        if (b > own) ratio.push_back((p - own) / (b - own));
    }
    sim.close(handle);
    std::vector<double> bareOver, packageOver;
    for (std::size_t i = 0; i < c.size(); ++i) bareOver.push_back(bare[i] - c[i]), packageOver.push_back(package[i] - c[i]);
    Report::Table t{"Python: CPU per getter (GetActualTemperature on a simulated controller), " + std::to_string(calls) +
                        " calls a round (" + std::to_string(rounds) + " rounds)",
                    {"caller", "CPU us/call", "over the C call"}, {}, {}};
    t.rows.push_back({"C, in this process", Verdict(ok, Shown(SpreadOf(c), 2)), ""});
    t.notes.push_back("the controllers: a simulated library's path lines to a peer process answering after 1 ms");
    t.rows.push_back({"bare ctypes call", Verdict(ok, Shown(SpreadOf(bare), 2)), Shown(SpreadOf(bareOver), 2)});
    t.rows.push_back({"the package's getter", Verdict(ok, Shown(SpreadOf(package), 2)), Shown(SpreadOf(packageOver), 2)});
    t.notes.push_back("the package's overhead / the bare call's (per round): " +
                      (ratio.empty() ? std::string("-") : Shown(SpreadOf(ratio), 2)) + " (goal: <= 1.5)");
    report.tables.push_back(t);
    report.json["python"] = {{"cUs", Json(SpreadOf(c))}, {"bareUs", Json(SpreadOf(bare))},
                             {"packageUs", Json(SpreadOf(package))}, {"overheadRatio", Json(SpreadOf(ratio))}};
    return ok;
}

} // namespace rz740::bench

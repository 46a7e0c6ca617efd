// The exchange sections: each contestant has a pseudo-terminal of its own,
// all served by one peer process (rz740_perf --child peer).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "alloc_count.h"
#include "native_library.h"
#include "peer.h"
#include "perf_sections.h"
#include "raw_clients.h"

namespace rz740::bench {

namespace {

// Must not fall below the largest N of those two tables, since they query controllers 0 to N-1.
constexpr int kControllers = 8; // the native library's; the round-robin and parallel tables use 1 to 8
constexpr const char* kPython = "/usr/bin/python3"; // Debian's, which has python3-serial

// Three queries run before the clocks start, so first-use costs stay out of the figures. The
// printed line holds microseconds per query, CPU over wall and 1 or 0 for success, in the order
// that PyserialSample scans. The read stands before "and ok", so a failed query does not stop the
// following ones from being sent.
const char* const kPyserialClient = R"(
import sys, time, serial
path, count = sys.argv[1], int(sys.argv[2])
s = serial.Serial(path, 115200, timeout=3)
ok = True
for _ in range(3):
    s.write(b"TACT1?\r"); s.read_until(b">")
t0, c0 = time.perf_counter(), time.thread_time()
for _ in range(count):
    s.write(b"TACT1?\r"); ok = s.read_until(b">").endswith(b">") and ok
wall, cpu = time.perf_counter() - t0, time.thread_time() - c0
print(wall * 1e6 / count, cpu / wall, int(ok))
)";

// Tries the import in a real interpreter, since the interpreter may be there without the module.
bool HavePyserial() {
    std::string probe = std::string(kPython) + " -c 'import serial' >/dev/null 2>&1";
    return access(kPython, X_OK) == 0 && std::system(probe.c_str()) == 0;
}

// One pyserial run of `count` queries in a fresh interpreter.
Sample PyserialSample(const std::string& script, const std::string& path, int count) {
    std::string command = std::string(kPython) + " '" + script + "' " + path + " " + std::to_string(count);
    Sample s;
    // Stays false until all three fields have been read; a nonzero exit of the interpreter clears
    // it again below.
    s.ok = false;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return s;
    int ok = 0;
    if (std::fscanf(out, "%lf %lf %d", &s.usPerQuery, &s.cpuOverWall, &ok) == 3) s.ok = ok == 1;
    if (pclose(out) != 0) s.ok = false;
    return s;
}

// The terminals of the peer process: the native library's controllers
// first, then the simulated library's, the three raw clients' and pyserial's.
constexpr std::size_t kSimTerminal = kControllers;
constexpr std::size_t kRawTerminal = kControllers + 1;
constexpr std::size_t kPythonTerminal = kControllers + 4;
// With 8 controllers: terminals 0 to 7 are the native library's, 8 the simulated library's, 9 to
// 11 the raw clients' and 12 pyserial's, 13 in all. A new contestant needs a terminal here as well
// as an entry in Contestants.
constexpr int kTerminals = kControllers + 5;

// Owns what the contestants work on. They capture plain pointers and descriptors from it, so it
// has to outlive them. The destructor closes the raw descriptors first; then the members go in
// reverse order, the native library before the peer that serves its terminals. The simulated
// library's handle is not closed here but by RunExchangeSections.
struct Rig {
    std::unique_ptr<PeerProcess> peer;
    std::unique_ptr<NativeLibrary> native;
    int simHandle = -1;
    int rawFds[3] = {-1, -1, -1};
    std::string pythonScript; // empty: no pyserial here

    ~Rig() {
        for (int fd : rawFds)
            if (fd >= 0) ::close(fd);
    }
    // The delay is state that the tables share: it stays in force until the next call, so each
    // table sets the one it needs before it measures.
    bool SetDelay(int us) { return peer->SetDelayMicroseconds(us); }
};

// Starts the peer, builds the tree and the bench, and opens every controller.
bool SetUp(SimLibrary& sim, const Options& options, Rig& rig) {
    // The peer comes first because its terminal paths are what the other contestants open.
    rig.peer = std::make_unique<PeerProcess>(kTerminals);
    if (!rig.peer->ok()) return false;
    const std::vector<std::string>& paths = rig.peer->paths();
    rig.native = std::make_unique<NativeLibrary>(
        kControllers, std::vector<std::string>(paths.begin(), paths.begin() + kControllers));
    if (!rig.native->OpenAll()) return false;
    std::string bench = options.workDir + "/exchange.json";
    if (!WriteBench(bench, {{"COM1", "BENCHSIM", paths[kSimTerminal]}})) return false;
    // The bench is selected before list and open are called. It holds a single port, so list has
    // to report exactly 1.
    SimLibrary::UseBench(bench);
    char listing[1024] = {};
    if (sim.list(listing, sizeof listing) != 1) return false;
    rig.simHandle = sim.open("BENCHSIM", 115200, 3);
    // The index is both the terminal's offset and the RawMode; Contestants pairs them the same
    // way, so each descriptor is queried in the mode it was opened in.
    for (int i = 0; i < 3; ++i) rig.rawFds[i] = OpenRaw(paths[kRawTerminal + static_cast<std::size_t>(i)], static_cast<RawMode>(i));
    if (HavePyserial()) {
        rig.pythonScript = options.workDir + "/pyserial_client.py";
        std::FILE* f = std::fopen(rig.pythonScript.c_str(), "w");
        // A script that cannot be written only drops pyserial from the tables; the setup goes on
        // without it.
        if (f == nullptr || std::fputs(kPyserialClient, f) < 0 || std::fclose(f) != 0) rig.pythonScript.clear();
    }
    if (rig.simHandle < 0) return false;
    return std::all_of(std::begin(rig.rawFds), std::end(rig.rawFds), [](int fd) { return fd >= 0; });
}

// Only the return code counts; the temperature itself is dropped.
bool SimQuery(SimLibrary& sim, int handle) {
    float value = 0;
    return sim.getActualTemperature(handle, 1, &value) == 0;
}

// The contestants of the round-trip and CPU tables; the raw busy client is second.
std::vector<Contestant> Contestants(SimLibrary& sim, Rig& rig, int count) {
    // The order is fixed: the native library at 0, the raw clients at 1 to 3, the simulated
    // library at 4 and, if present, pyserial at 5. kLibrary and kRawBusy index into it, so new
    // entries belong after these. The count is bound into each closure, which is why a table with
    // other counts builds its own list.
    std::vector<Contestant> all;
    NativeLibrary* native = rig.native.get();
    all.push_back({"the library (native, termios)", [=] { return Measure(count, [=] { return native->Query(0); }); }});
    for (int i = 0; i < 3; ++i) {
        RawMode mode = static_cast<RawMode>(i);
        int fd = rig.rawFds[i];
        all.push_back({RawModeName(mode), [fd, mode, count] { return Measure(count, [=] { return RawQuery(fd, mode); }); }});
    }
    int h = rig.simHandle;
    all.push_back({"the simulated library (.so, path line)",
                   [&sim, h, count] { return Measure(count, [&] { return SimQuery(sim, h); }); }});
    if (!rig.pythonScript.empty()) {
        std::string script = rig.pythonScript, path = rig.peer->paths()[kPythonTerminal];
        // The client times itself inside the interpreter, so starting Python is not part of its
        // figures.
        all.push_back({"pyserial read_until(b'>')", [=] { return PyserialSample(script, path, count); }});
    }
    return all;
}

constexpr std::size_t kLibrary = 0, kRawBusy = 1;

bool LatencyTable(SimLibrary& sim, Rig& rig, const Options& options, Report& report) {
    if (!rig.SetDelay(0)) return false;
    // Short runs in many rounds: the machine's load changes within seconds,
    // and the contestants of a round should see the same load.
    const int roundCount = options.Rounds(3 * options.rounds);
    std::vector<Contestant> all = Contestants(sim, rig, options.Count(500, 20));
    // Indexed by contestant first, then by round, whatever order the contestants ran in.
    std::vector<std::vector<Sample>> rounds = RotatedRounds(all, roundCount);
    Report::Table t{"Query round trip on a pty peer that answers at once (" + std::to_string(roundCount) +
                        " rotated rounds of 500 queries: median [quartiles])",
                    {"client", "us/query", "x raw busy (per round)"}, {}, {}};
    bool ok = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The ratio is formed within each round, so load that slows a whole round largely cancels
        // out. The raw busy client's own row is compared with itself.
        Spread us = UsSpread(rounds[i]), ratio = RatioSpread(rounds[i], rounds[kRawBusy]);
        t.rows.push_back({all[i].name, Verdict(AllOk(rounds[i]), Shown(us, 1)), Shown(ratio, 2)});
        report.Put({"latency", all[i].name, "usPerQuery"}, us);
        report.Put({"latency", all[i].name, "overRawBusy"}, ratio);
        report.Put({"latency", all[i].name, "ok"}, AllOk(rounds[i]));
        ok = ok && AllOk(rounds[i]);
    }
    if (rig.pythonScript.empty()) t.notes.push_back("pyserial: not installed for /usr/bin/python3 (python3-serial)");
    t.notes.push_back("goal: the library <= 1.10 x raw busy");
    // The same ratio as in the library's row, under a key that does not change with the display
    // name.
    report.Put({"latency", "libraryOverBusy"}, RatioSpread(rounds[kLibrary], rounds[kRawBusy]));
    report.tables.push_back(t);
    return ok;
}

bool CpuTable(SimLibrary& sim, Rig& rig, const Options& options, Report& report) {
    Report::Table t{"CPU / wall of the calling thread while waiting on a slow peer (" + std::to_string(options.Rounds(7)) +
                        " rotated rounds)",
                    {"client", "us/query 1 ms", "CPU/wall 1 ms", "us/query 10 ms", "CPU/wall 10 ms"}, {}, {}};
    // Indexed by delay (0 for 1 ms, 1 for 10 ms), then contestant, then round.
    std::vector<std::vector<std::vector<Sample>>> byDelay;
    bool ok = true;
    for (int delayMs : {1, 10}) {
        // The call stands left of && so that the delay is set even after an earlier failure.
        ok = rig.SetDelay(delayMs * 1000) && ok;
        // Fewer queries at the longer delay keep the runs of similar length: 300 at 1 ms wait at
        // least 0.3 s, 40 at 10 ms at least 0.4 s.
        int count = delayMs == 1 ? options.Count(300, 2) : options.Count(40, 2);
        byDelay.push_back(RotatedRounds(Contestants(sim, rig, count), options.Rounds(7)));
    }
    ok = rig.SetDelay(0) && ok;
    // Built for the names alone and never run, hence the count of 0. The rig has not changed since
    // the measurements, so the order matches byDelay.
    std::vector<Contestant> names = Contestants(sim, rig, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::vector<Sample>&a = byDelay[0][i], &b = byDelay[1][i];
        t.rows.push_back({names[i].name, Verdict(AllOk(a), Shown(UsSpread(a), 0)), Shown(CpuSpread(a), 3),
                          Verdict(AllOk(b), Shown(UsSpread(b), 0)), Shown(CpuSpread(b), 3)});
        report.Put({"cpu", names[i].name, "1ms", "usPerQuery"}, UsSpread(a));
        report.Put({"cpu", names[i].name, "1ms", "cpuOverWall"}, CpuSpread(a));
        report.Put({"cpu", names[i].name, "10ms", "usPerQuery"}, UsSpread(b));
        report.Put({"cpu", names[i].name, "10ms", "cpuOverWall"}, CpuSpread(b));
        ok = ok && AllOk(a) && AllOk(b);
    }
    t.notes.push_back("goals: the library's CPU/wall <= 0.10 at 1 ms and <= 0.02 at 10 ms");
    report.tables.push_back(t);
    return ok;
}

bool AllocationTable(SimLibrary& sim, Rig& rig, const Options& options, Report& report) {
    bool ok = rig.SetDelay(0);
    int count = options.Count(1000, 20);
    Report::Table t{"Heap allocations per steady-state exchange (GetActualTemperature)",
                    {"library", "exchanges", "allocations", "per exchange"}, {}, {}};
    struct Counted {
        const char* name;
        std::function<bool()> query;
    };
    int h = rig.simHandle;
    NativeLibrary* native = rig.native.get();
    for (const Counted& c : {Counted{"native", [=] { return native->Query(0); }},
                             Counted{"simulated .so", [&sim, h] { return SimQuery(sim, h); }}}) {
        // Allocations made only by the first exchanges are not part of the steady state, so these
        // run uncounted.
        for (int i = 0; i < 3; ++i) c.query();
        // Switching on also resets the counter, so the second library does not inherit the first
        // one's count. Only this thread is counted, and the queries run on it.
        CountAllocations(true);
        for (int i = 0; i < count; ++i) ok = c.query() && ok;
        // Switched off before the row is built, since its strings may allocate too.
        CountAllocations(false);
        long counted = AllocationsCounted();
        double perExchange = static_cast<double>(counted) / count;
        t.rows.push_back({c.name, std::to_string(count), counted < 0 ? "-" : std::to_string(counted),
                          counted < 0 ? "not counted (sanitizer build)" : Fixed(perExchange, 2)});
        report.Put({"allocationsPerExchange", c.name}, perExchange);
    }
    report.tables.push_back(t);
    return ok;
}

bool RoundRobinTable(Rig& rig, const Options& options, Report& report) {
    bool ok = rig.SetDelay(0);
    std::vector<Contestant> all;
    // The total is the same for every N, so the rows compare the cost per query: 2000 queries are
    // 250 for each of 8 controllers.
    int total = options.Count(2000, 16);
    NativeLibrary* native = rig.native.get();
    for (int n : {1, 2, 4, 8}) {
        all.push_back({std::to_string(n), [native, n, total] {
                           // Starts again at 0 in every run; with N = 4 the queries go to
                           // controllers 0, 1, 2, 3, 0 and so on.
                           int next = 0;
                           return Measure(total, [&] { return native->Query(static_cast<std::size_t>(next++ % n)); });
                       }});
    }
    std::vector<std::vector<Sample>> rounds = RotatedRounds(all, options.rounds);
    Report::Table t{"N controllers queried round-robin from one thread (native library)",
                    {"controllers", "us/query", "x one controller"}, {}, {}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        // rounds[0] is the run with one controller, the base of the last column.
        t.rows.push_back({all[i].name, Verdict(AllOk(rounds[i]), Shown(UsSpread(rounds[i]), 1)),
                          Shown(RatioSpread(rounds[i], rounds[0]), 2)});
        report.Put({"roundRobin", all[i].name}, UsSpread(rounds[i]));
        ok = ok && AllOk(rounds[i]);
    }
    report.tables.push_back(t);
    return ok;
}

// n threads, each querying its own controller `count` times; the wall time per query of them all.
Sample ParallelSample(NativeLibrary& native, int n, int count) {
    std::vector<std::thread> threads;
    // Not vector<bool>, whose elements share bytes: threads writing their own flags would then
    // race. A char for each thread is a separate memory location.
    std::vector<char> ok(static_cast<std::size_t>(n), 1);
    // Starting and joining the threads falls inside the measured time, which weighs more the
    // smaller the count is.
    double start = WallSeconds();
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < count; ++i)
                if (!native.Query(static_cast<std::size_t>(t))) ok[static_cast<std::size_t>(t)] = 0;
        });
    for (std::thread& t : threads) t.join();
    Sample s;
    // Wall time over the queries of all threads: 4 threads with 200 queries each in 0.24 s give
    // 240000 / 800 = 300 us, although each query took longer than that.
    s.usPerQuery = (WallSeconds() - start) * 1e6 / (n * count);
    s.ok = std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
    return s;
}

// Calls on different controllers run in parallel: N threads, a controller each, peers answering after 1 ms.
bool ParallelTable(Rig& rig, const Options& options, Report& report) {
    // With a delay of 1 ms the time goes mostly into waiting, which calls on different controllers
    // can overlap.
    bool ok = rig.SetDelay(1000);
    std::vector<Contestant> all;
    int count = options.Count(200, 4);
    NativeLibrary* native = rig.native.get();
    for (int n : {1, 2, 4, 8})
        all.push_back({std::to_string(n), [native, n, count] { return ParallelSample(*native, n, count); }});
    std::vector<std::vector<Sample>> rounds = RotatedRounds(all, options.Rounds(5));
    // Reset here, after the last round; the results are already in memory.
    ok = rig.SetDelay(0) && ok;
    Report::Table t{"N threads, each on its own controller, peers answering after 1 ms (native library)",
                    {"threads", "us/query", "queries/s", "x one thread"}, {}, {}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        Spread us = UsSpread(rounds[i]);
        // The ratio is turned round compared with the other tables, one thread over N, so that
        // larger is better: 1200 us against 300 us shows as 4.00. The rate comes from the median,
        // and 300 us give 3333 queries/s.
        t.rows.push_back({all[i].name, Verdict(AllOk(rounds[i]), Shown(us, 1)), Fixed(1e6 / us.median, 0),
                          Shown(RatioSpread(rounds[0], rounds[i]), 2)});
        report.Put({"parallel", all[i].name}, us);
        ok = ok && AllOk(rounds[i]);
    }
    report.tables.push_back(t);
    return ok;
}

} // namespace

// Runs the tables one after another on a single rig, since they share its delay and terminals. In
// each later line the table's call stands left of "&& ok", so a failed table lowers the result but
// the following ones still run and report.
bool RunExchangeSections(SimLibrary& sim, const Options& options, Report& report) {
    Rig rig;
    if (!SetUp(sim, options, rig)) {
        std::fprintf(stderr, "rz740_perf: cannot set up the peer process and the libraries' controllers\n");
        return false;
    }
    bool ok = LatencyTable(sim, rig, options, report);
    ok = CpuTable(sim, rig, options, report) && ok;
    ok = AllocationTable(sim, rig, options, report) && ok;
    ok = RoundRobinTable(rig, options, report) && ok;
    ok = ParallelTable(rig, options, report) && ok;
    // Closed here while the rig, and with it the peer behind the terminal, still exists.
    sim.close(rig.simHandle);
    return ok;
}

} // namespace rz740::bench

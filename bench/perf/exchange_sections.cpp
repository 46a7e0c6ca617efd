// The exchange sections: each contestant has a pseudo-terminal peer of its own.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "alloc_count.h"
#include "measure.h"
#include "perf_sections.h"
#include "pty_peer.h"
#include "raw_clients.h"

namespace rz740::bench {

namespace {

constexpr int kControllers = 8; // the library's peers; the round-robin table uses 1 to 8 of them
constexpr const char* kPython = "/usr/bin/python3"; // Debian's, which has python3-serial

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

bool HavePyserial() {
    std::string probe = std::string(kPython) + " -c 'import serial' >/dev/null 2>&1";
    return access(kPython, X_OK) == 0 && std::system(probe.c_str()) == 0;
}

// One pyserial run of `count` queries in a fresh interpreter.
Sample PyserialSample(const std::string& script, const std::string& path, int count) {
    std::string command = std::string(kPython) + " '" + script + "' " + path + " " + std::to_string(count);
    Sample s;
    s.ok = false;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return s;
    int ok = 0;
    if (std::fscanf(out, "%lf %lf %d", &s.usPerQuery, &s.cpuOverWall, &ok) == 3) s.ok = ok == 1;
    if (pclose(out) != 0) s.ok = false;
    return s;
}

struct Rig {
    std::vector<std::unique_ptr<PtyPeer>> controllers; // behind the simulated library
    std::vector<int> handles;
    std::unique_ptr<PtyPeer> rawPeers[3];
    int rawFds[3] = {-1, -1, -1};
    std::unique_ptr<PtyPeer> pythonPeer;
    std::string pythonScript; // empty: no pyserial here

    void SetDelay(int us) {
        for (auto& p : controllers) p->SetDelayMicroseconds(us);
        for (auto& p : rawPeers) p->SetDelayMicroseconds(us);
        if (pythonPeer) pythonPeer->SetDelayMicroseconds(us);
    }
};

// Starts the peers, writes the bench and opens every controller through the library.
bool SetUp(SimLibrary& sim, const Options& options, Rig& rig) {
    std::vector<std::string> paths;
    for (int i = 0; i < kControllers; ++i) {
        rig.controllers.push_back(std::make_unique<PtyPeer>());
        paths.push_back(rig.controllers.back()->path());
    }
    std::string bench = options.workDir + "/exchange.json";
    std::vector<BenchPort> ports = NumberedPorts(kControllers, paths);
    if (!WriteBench(bench, ports)) return false;
    SimLibrary::UseBench(bench);
    char listing[8192] = {};
    if (sim.list(listing, sizeof listing) != kControllers) return false;
    for (const BenchPort& p : ports) rig.handles.push_back(sim.open(p.serial.c_str(), 115200, 3));
    for (int i = 0; i < 3; ++i) {
        rig.rawPeers[i] = std::make_unique<PtyPeer>();
        rig.rawFds[i] = OpenRaw(rig.rawPeers[i]->path(), static_cast<RawMode>(i));
    }
    if (HavePyserial()) {
        rig.pythonPeer = std::make_unique<PtyPeer>();
        rig.pythonScript = options.workDir + "/pyserial_client.py";
        std::FILE* f = std::fopen(rig.pythonScript.c_str(), "w");
        if (f == nullptr || std::fputs(kPyserialClient, f) < 0 || std::fclose(f) != 0) rig.pythonScript.clear();
    }
    for (int h : rig.handles) if (h < 0) return false;
    for (int fd : rig.rawFds) if (fd < 0) return false;
    return true;
}

bool LibraryQuery(SimLibrary& sim, int handle) {
    float value = 0;
    return sim.getActualTemperature(handle, 1, &value) == 0;
}

std::vector<Contestant> Contestants(SimLibrary& sim, Rig& rig, int count) {
    std::vector<Contestant> all;
    all.push_back({"the library (simulated .so, path line)",
                   [&sim, &rig, count] { return Measure(count, [&] { return LibraryQuery(sim, rig.handles[0]); }); }});
    for (int i = 0; i < 3; ++i) {
        RawMode mode = static_cast<RawMode>(i);
        int fd = rig.rawFds[i];
        all.push_back({RawModeName(mode), [fd, mode, count] { return Measure(count, [=] { return RawQuery(fd, mode); }); }});
    }
    if (!rig.pythonScript.empty()) {
        std::string script = rig.pythonScript, path = rig.pythonPeer->path();
        all.push_back({"pyserial read_until(b'>')", [=] { return PyserialSample(script, path, count); }});
    }
    return all;
}

std::string Verdict(const Sample& s, const std::string& text) { return s.ok ? text : "FAILED"; }

bool LatencyTable(SimLibrary& sim, Rig& rig, const Options& options, Report& report) {
    rig.SetDelay(0);
    std::vector<Contestant> all = Contestants(sim, rig, options.quick ? 20 : 2000);
    std::vector<Sample> medians = RotatedMedians(all, options.rounds);
    Report::Table t{"Query round trip on a pty peer that answers at once (median of rotated rounds)",
                    {"client", "us/query", "x raw busy"}, {}, {}};
    bool ok = true;
    double busy = medians[1].usPerQuery;
    for (std::size_t i = 0; i < all.size(); ++i) {
        t.rows.push_back({all[i].name, Verdict(medians[i], Fixed(medians[i].usPerQuery, 1)),
                          Fixed(medians[i].usPerQuery / busy, 2)});
        report.json["latency"][all[i].name] = {{"usPerQuery", medians[i].usPerQuery}, {"ok", medians[i].ok}};
        ok = ok && medians[i].ok;
    }
    if (rig.pythonScript.empty()) t.notes.push_back("pyserial: not installed for /usr/bin/python3 (python3-serial)");
    report.json["latency"]["libraryOverBusy"] = medians[0].usPerQuery / busy;
    if (!rig.pythonScript.empty()) report.json["latency"]["pyserialOverLibrary"] = medians[4].usPerQuery / medians[0].usPerQuery;
    report.tables.push_back(t);
    return ok;
}

bool CpuTable(SimLibrary& sim, Rig& rig, const Options& options, Report& report) {
    Report::Table t{"CPU / wall while waiting on a slow peer (median of rotated rounds)",
                    {"client", "us/query 1 ms", "CPU/wall 1 ms", "us/query 10 ms", "CPU/wall 10 ms"}, {}, {}};
    std::vector<std::vector<Sample>> byDelay;
    for (int delayMs : {1, 10}) {
        rig.SetDelay(delayMs * 1000);
        int count = options.quick ? 2 : (delayMs == 1 ? 300 : 40);
        byDelay.push_back(RotatedMedians(Contestants(sim, rig, count), options.quick ? 1 : 5));
    }
    rig.SetDelay(0);
    std::vector<Contestant> names = Contestants(sim, rig, 0);
    bool ok = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Sample &a = byDelay[0][i], &b = byDelay[1][i];
        t.rows.push_back({names[i].name, Verdict(a, Fixed(a.usPerQuery, 0)), Fixed(a.cpuOverWall, 3),
                          Verdict(b, Fixed(b.usPerQuery, 0)), Fixed(b.cpuOverWall, 3)});
        report.json["cpu"][names[i].name] = {{"1ms", {{"usPerQuery", a.usPerQuery}, {"cpuOverWall", a.cpuOverWall}}},
                                             {"10ms", {{"usPerQuery", b.usPerQuery}, {"cpuOverWall", b.cpuOverWall}}}};
        ok = ok && a.ok && b.ok;
    }
    report.tables.push_back(t);
    return ok;
}

bool AllocationTable(SimLibrary& sim, Rig& rig, const Options& options, Report& report) {
    rig.SetDelay(0);
    int count = options.quick ? 20 : 1000;
    for (int i = 0; i < 3; ++i) LibraryQuery(sim, rig.handles[0]);
    bool ok = true;
    CountAllocations(true);
    for (int i = 0; i < count; ++i) ok = LibraryQuery(sim, rig.handles[0]) && ok;
    CountAllocations(false);
    long counted = AllocationsCounted();
    double perExchange = static_cast<double>(counted) / count;
    std::string shown = counted < 0 ? "not counted (sanitizer build)" : Fixed(perExchange, 2);
    report.tables.push_back({"Heap allocations per steady-state exchange (GetActualTemperature, simulated .so)",
                             {"exchanges", "allocations", "per exchange"},
                             {{std::to_string(count), counted < 0 ? "-" : std::to_string(counted), shown}},
                             {}});
    report.json["allocationsPerExchange"] = perExchange;
    return ok;
}

bool RoundRobinTable(SimLibrary& sim, Rig& rig, const Options& options, Report& report) {
    rig.SetDelay(0);
    std::vector<Contestant> all;
    int total = options.quick ? 16 : 2000;
    for (int n : {1, 2, 4, 8}) {
        all.push_back({std::to_string(n), [&sim, &rig, n, total] {
                           int next = 0;
                           return Measure(total, [&] { return LibraryQuery(sim, rig.handles[next++ % n]); });
                       }});
    }
    std::vector<Sample> medians = RotatedMedians(all, options.rounds);
    Report::Table t{"N controllers queried round-robin from one thread (median of rotated rounds)",
                    {"controllers", "us/query", "x one controller"}, {}, {}};
    bool ok = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        t.rows.push_back({all[i].name, Verdict(medians[i], Fixed(medians[i].usPerQuery, 1)),
                          Fixed(medians[i].usPerQuery / medians[0].usPerQuery, 2)});
        report.json["roundRobin"][all[i].name] = medians[i].usPerQuery;
        ok = ok && medians[i].ok;
    }
    report.tables.push_back(t);
    return ok;
}

// n threads, each querying its own controller `count` times; the wall time per query of them all.
Sample ParallelSample(SimLibrary& sim, Rig& rig, int n, int count) {
    std::vector<std::thread> threads;
    std::vector<char> ok(static_cast<std::size_t>(n), 1);
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < count; ++i)
                if (!LibraryQuery(sim, rig.handles[static_cast<std::size_t>(t)])) ok[static_cast<std::size_t>(t)] = 0;
        });
    for (std::thread& t : threads) t.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Sample s;
    s.usPerQuery = wall * 1e6 / (n * count);
    s.ok = std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
    return s;
}

// Calls on different controllers run in parallel: N threads, a controller each, peers answering after 1 ms.
bool ParallelTable(SimLibrary& sim, Rig& rig, const Options& options, Report& report) {
    rig.SetDelay(1000);
    std::vector<Contestant> all;
    int count = options.quick ? 4 : 200;
    for (int n : {1, 2, 4, 8})
        all.push_back({std::to_string(n), [&sim, &rig, n, count] { return ParallelSample(sim, rig, n, count); }});
    std::vector<Sample> medians = RotatedMedians(all, options.quick ? 1 : 5);
    rig.SetDelay(0);
    Report::Table t{"N threads, each on its own controller, peers answering after 1 ms (median of rotated rounds)",
                    {"threads", "us/query", "queries/s", "x one thread"}, {}, {}};
    bool ok = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        t.rows.push_back({all[i].name, Verdict(medians[i], Fixed(medians[i].usPerQuery, 1)),
                          Fixed(1e6 / medians[i].usPerQuery, 0), Fixed(medians[0].usPerQuery / medians[i].usPerQuery, 2)});
        report.json["parallel"][all[i].name] = medians[i].usPerQuery;
        ok = ok && medians[i].ok;
    }
    report.tables.push_back(t);
    return ok;
}

} // namespace

bool RunExchangeSections(SimLibrary& sim, const Options& options, Report& report) {
    Rig rig;
    if (!SetUp(sim, options, rig)) {
        std::fprintf(stderr, "rz740_perf: cannot set up the pty peers and the library's controllers\n");
        return false;
    }
    bool ok = LatencyTable(sim, rig, options, report);
    ok = CpuTable(sim, rig, options, report) && ok;
    ok = AllocationTable(sim, rig, options, report) && ok;
    ok = RoundRobinTable(sim, rig, options, report) && ok;
    ok = ParallelTable(sim, rig, options, report) && ok;
    for (int h : rig.handles) sim.close(h);
    for (int fd : rig.rawFds) if (fd >= 0) ::close(fd);
    return ok;
}

} // namespace rz740::bench

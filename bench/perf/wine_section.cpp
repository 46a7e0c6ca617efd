// The wine section: rz740_perf_win32 (the Windows build) runs under wine,
// with two COM ports of its prefix linked to terminals of a peer process, one
// behind the simulated DLL's bench, one for the raw Win32 clients. This side
// runs the rounds: it asks the Windows client for one contestant's run at a
// time and takes the CPU time of the client's process and of the prefix's
// wine server over it (every look at a port under wine may be a round trip
// to that server, so its share counts).
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "child.h"
#include "peer.h"
#include "perf_sections.h"

namespace rz740::bench {

namespace {

constexpr const char* kLibraryPort = "COM50";
constexpr const char* kRawPort = "COM51";

struct WineRig {
    std::string runner, prefix, exe, dll;
    PeerProcess peer{2};
    std::vector<std::string> links;
    std::unique_ptr<Child> client;
    pid_t wineserver = -1;

    ~WineRig() {
        client.reset();
        for (const std::string& link : links) unlink(link.c_str());
    }
    bool Link(const char* port, const std::string& terminal) {
        std::string name(port);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string link = prefix + "/dosdevices/" + name;
        unlink(link.c_str());
        if (symlink(terminal.c_str(), link.c_str()) != 0) return false;
        links.push_back(link);
        return true;
    }
};

// A Unix path as wine's drive Z: sees it.
std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

// Empty when the rig is ready, else what is missing.
std::string SetUpWine(const Options& options, WineRig& rig) {
    rig.runner = std::string(RZ740_SOURCE_DIR) + "/cmake/wine-run.sh";
    rig.prefix = options.wineDir + "/wineprefix";
    rig.exe = options.wineDir + "/bench/rz740_perf_win32.exe";
    rig.dll = options.wineDir + "/sim/RZ740COMMANDLIB_sim.dll";
    if (access(rig.exe.c_str(), R_OK) != 0 || access(rig.dll.c_str(), R_OK) != 0)
        return "rz740_perf_win32.exe and the simulated DLL in " + options.wineDir;
    if (!rig.peer.ok()) return "the peer process";
    std::string init = "'" + rig.runner + "' '" + rig.prefix + "' --init";
    if (std::system(init.c_str()) != 0) return "a wine prefix (" + init + ")";
    if (!rig.Link(kLibraryPort, rig.peer.paths()[0]) || !rig.Link(kRawPort, rig.peer.paths()[1]))
        return "COM ports in " + rig.prefix + "/dosdevices";
    std::string bench = options.workDir + "/wine.json";
    if (!WriteBench(bench, {{kLibraryPort, "BENCH000", std::string("\\\\.\\") + kLibraryPort}})) return "a bench file";
    rig.client = std::make_unique<Child>(
        std::vector<std::string>{rig.runner, rig.prefix, rig.exe, WindowsPath(rig.dll), "BENCH000", kRawPort},
        std::vector<std::string>{"RZ740_SIM_BENCH=" + WindowsPath(bench)});
    std::string line;
    if (!rig.client->ReadLine(line, 120000) || line != "ready") return "rz740_perf_win32.exe to start (it said: " + line + ")";
    rig.wineserver = WineserverOf(rig.prefix);
    return rig.wineserver > 0 ? "" : "the prefix's wine server";
}

// One run of a client: its time per query, and the CPU of its process and
// of the wine server over the run's wall time.
Sample RunClient(WineRig& rig, const std::string& client, int count) {
    Sample s;
    s.ok = false;
    double wall = WallSeconds();
    double cpu = ProcessCpuSeconds(rig.client->pid()) + ProcessCpuSeconds(rig.wineserver);
    std::string line;
    if (!rig.client->WriteLine(client + " " + std::to_string(count)) || !rig.client->ReadLine(line)) return s;
    wall = WallSeconds() - wall;
    cpu = ProcessCpuSeconds(rig.client->pid()) + ProcessCpuSeconds(rig.wineserver) - cpu;
    double threadCpu = 0;
    int ok = 0;
    std::istringstream fields(line);
    if (!(fields >> s.usPerQuery >> threadCpu >> ok)) return s;
    s.ok = ok == 1;
    s.cpuOverWall = wall > 0 ? cpu / wall : 0;
    return s;
}

} // namespace

bool RunWineSection(const Options& options, Report& report) {
    if (options.wineDir.empty()) return true;
    WineRig rig;
    std::string missing = SetUpWine(options, rig);
    if (!missing.empty()) {
        std::fprintf(stderr, "rz740_perf: the wine section found no %s\n", missing.c_str());
        return false;
    }
    struct Phase {
        const char* name;
        int delayUs;
        int count;
    };
    const Phase phases[] = {{"at once", 0, options.Count(300, 20)},
                            {"1 ms", 1000, options.Count(200, 2)},
                            {"10 ms", 10000, options.Count(30, 2)}};
    const std::vector<std::pair<std::string, std::string>> clients = {
        {"library", "the library (simulated DLL, Win32 serial)"},
        {"rawpurge", "raw Win32 busy, PurgeComm first"},
        {"raw", "raw Win32 busy (ClearCommError, ReadFile)"},
        {"rawfirstbyte", "raw Win32 first-byte read, PurgeComm first"}};
    constexpr std::size_t kRawPurge = 1; // the reference: the library purges before each write too
    std::vector<std::vector<std::vector<Sample>>> byPhase;
    bool ok = true;
    for (const Phase& phase : phases) {
        ok = rig.peer.SetDelayMicroseconds(phase.delayUs) && ok;
        std::vector<Contestant> all;
        for (const auto& [client, name] : clients)
            all.push_back({name, [&rig, client = client, count = phase.count] { return RunClient(rig, client, count); }});
        // At once: short runs in many rounds, as the load changes within seconds.
        byPhase.push_back(RotatedRounds(all, options.Rounds(phase.delayUs == 0 ? 3 * options.rounds : 7)));
    }
    Report::Table t{"Under wine: the simulated DLL's Win32 serial link against raw Win32 clients (rotated rounds)",
                    {"client", "us/query at once", "x raw+purge", "us/query 1 ms", "x raw+purge 1 ms",
                     "CPU/wall 1 ms", "CPU/wall 10 ms"},
                    {},
                    {}};
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const auto &now = byPhase[0][i], &one = byPhase[1][i], &ten = byPhase[2][i];
        bool fine = AllOk(now) && AllOk(one) && AllOk(ten);
        ok = ok && fine;
        Spread ratioNow = RatioSpread(now, byPhase[0][kRawPurge]), ratioOne = RatioSpread(one, byPhase[1][kRawPurge]);
        t.rows.push_back({clients[i].second, Verdict(fine, Shown(UsSpread(now), 1)), Shown(ratioNow, 2),
                          Shown(UsSpread(one), 0), Shown(ratioOne, 2), Shown(CpuSpread(one), 3), Shown(CpuSpread(ten), 3)});
        const std::string& c = clients[i].first;
        report.Put({"wine", c, "usPerQuery"}, UsSpread(now));
        report.Put({"wine", c, "overRawPurge"}, ratioNow);
        report.Put({"wine", c, "usPerQuery1ms"}, UsSpread(one));
        report.Put({"wine", c, "overRawPurge1ms"}, ratioOne);
        report.Put({"wine", c, "cpu1ms"}, CpuSpread(one));
        report.Put({"wine", c, "cpu10ms"}, CpuSpread(ten));
        report.Put({"wine", c, "ok"}, fine);
    }
    t.notes.push_back("CPU/wall: the client's whole process and the prefix's wine server, over the run's wall time");
    t.notes.push_back("goals: the library <= 1.10 x the raw client at once and at 1 ms; CPU/wall <= 0.15 at 1 ms");
    report.tables.push_back(t);
    return ok;
}

} // namespace rz740::bench

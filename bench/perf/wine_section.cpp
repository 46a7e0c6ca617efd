// The wine section: rz740_perf_win32 (the Windows build) runs under wine with
// two COM ports of its prefix linked to pty peers of this program, one behind
// the simulated DLL's bench, one for the raw Win32 busy client.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "measure.h"
#include "perf_sections.h"
#include "pty_peer.h"

namespace rz740::bench {

namespace {

constexpr const char* kLibraryPort = "COM50";
constexpr const char* kRawPort = "COM51";

struct WineRig {
    std::string runner, prefix, exe, dll;
    PtyPeer library, raw;
    std::vector<std::string> links;

    ~WineRig() {
        for (const std::string& link : links) unlink(link.c_str());
    }
    bool Link(const char* port, const PtyPeer& peer) {
        std::string name(port);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string link = prefix + "/dosdevices/" + name;
        unlink(link.c_str());
        if (symlink(peer.path().c_str(), link.c_str()) != 0) return false;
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

// One run of the Windows client: its line per client (name -> sample).
std::map<std::string, Sample> RunClient(const WineRig& rig, int count, int rounds) {
    std::string command = "'" + rig.runner + "' '" + rig.prefix + "' '" + rig.exe + "' '" + WindowsPath(rig.dll) +
                          "' BENCH000 " + kRawPort + " " + std::to_string(count) + " " + std::to_string(rounds);
    std::map<std::string, Sample> result;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return result;
    char name[32];
    Sample s;
    int ok = 0;
    while (std::fscanf(out, "%31s %lf %lf %d", name, &s.usPerQuery, &s.cpuOverWall, &ok) == 4) {
        s.ok = ok == 1;
        result[name] = s;
    }
    if (pclose(out) != 0) result.clear();
    return result;
}

bool SetUpWine(const Options& options, WineRig& rig) {
    rig.runner = std::string(RZ740_SOURCE_DIR) + "/cmake/wine-run.sh";
    rig.prefix = options.wineDir + "/wineprefix";
    rig.exe = options.wineDir + "/bench/rz740_perf_win32.exe";
    rig.dll = options.wineDir + "/sim/RZ740COMMANDLIB_sim.dll";
    if (access(rig.exe.c_str(), R_OK) != 0 || access(rig.dll.c_str(), R_OK) != 0) return false;
    std::string init = "'" + rig.runner + "' '" + rig.prefix + "' --init";
    if (std::system(init.c_str()) != 0) return false;
    if (!rig.Link(kLibraryPort, rig.library) || !rig.Link(kRawPort, rig.raw)) return false;
    std::string bench = options.workDir + "/wine.json";
    if (!WriteBench(bench, {{kLibraryPort, "BENCH000", std::string("\\\\.\\") + kLibraryPort}})) return false;
    SimLibrary::UseBench(bench);
    return true;
}

} // namespace

bool RunWineSection(const Options& options, Report& report) {
    if (options.wineDir.empty()) return true;
    WineRig rig;
    if (!SetUpWine(options, rig)) {
        std::fprintf(stderr, "rz740_perf: the wine section needs rz740_perf_win32.exe and the simulated DLL in %s\n",
                     options.wineDir.c_str());
        return false;
    }
    struct Phase { const char* name; int delayUs; int count; };
    const Phase phases[] = {{"at once", 0, options.quick ? 20 : 1000}, {"1 ms", 1000, options.quick ? 2 : 200},
                            {"10 ms", 10000, options.quick ? 2 : 30}};
    Report::Table t{"Under wine: the simulated DLL (Win32 serial link) against a raw Win32 busy client",
                    {"client", "us/query", "x raw busy", "CPU/wall 1 ms", "CPU/wall 10 ms"}, {}, {}};
    std::map<std::string, Sample> byPhase[3];
    for (int i = 0; i < 3; ++i) {
        rig.library.SetDelayMicroseconds(phases[i].delayUs);
        rig.raw.SetDelayMicroseconds(phases[i].delayUs);
        byPhase[i] = RunClient(rig, phases[i].count, options.quick ? 1 : (i == 0 ? 7 : 5));
    }
    bool ok = true;
    const std::map<std::string, std::string> names = {
        {"library", "the library (simulated DLL)"},
        {"raw", "raw Win32 busy (ClearCommError, ReadFile)"},
        {"rawpurge", "raw Win32 busy, PurgeComm first"}};
    for (const char* client : {"library", "raw", "rawpurge"}) {
        Sample now = byPhase[0][client], one = byPhase[1][client], ten = byPhase[2][client];
        bool fine = now.ok && one.ok && ten.ok && byPhase[0].count(client) && byPhase[1].count(client) &&
                    byPhase[2].count(client);
        ok = ok && fine;
        double raw = byPhase[0]["raw"].usPerQuery;
        t.rows.push_back({names.at(client),
                          fine ? Fixed(now.usPerQuery, 1) : "FAILED", Fixed(now.usPerQuery / raw, 2),
                          Fixed(one.cpuOverWall, 3), Fixed(ten.cpuOverWall, 3)});
        report.json["wine"][client] = {{"usPerQuery", now.usPerQuery}, {"cpu1ms", one.cpuOverWall},
                                       {"cpu10ms", ten.cpuOverWall}, {"ok", fine}};
    }
    report.tables.push_back(t);
    return ok;
}

} // namespace rz740::bench

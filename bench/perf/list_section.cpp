// List at 1, 8, 32 and 128 ports: the native library on a fake sysfs tree
// against a plain scan of the same tree (with system-call counts from
// strace), and the core on a virtual machine against the simulated library
// on an unchanged bench.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "RZ740COMMANDLIB_win32.h"
#include "child.h"
#include "devices/device_table.h"
#include "native_library.h"
#include "perf_sections.h"
#include "plain_scan.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"

namespace rz740::bench {

namespace {

constexpr int kPortCounts[] = {1, 8, 32, 128};
constexpr int kCountedPorts = 32; // the tree whose system calls strace counts

std::string BenchFile(const Options& options, int ports) {
    return options.workDir + "/list" + std::to_string(ports) + ".json";
}

std::unique_ptr<VirtualMachine> MachineWith(int ports) {
    auto vm = std::make_unique<VirtualMachine>();
    for (const BenchPort& p : NumberedPorts(ports))
        vm->AddUsbSerialDevice({0x1a2b, 0x3c4d, "Quorvane", "RZ740 Temperature Controller", p.serial, p.port});
    return vm;
}

// The simulated library trusts a bench file's stamp once it is 2 s old; until
// then it compares the text at every List. An unchanged bench is a settled one.
bool WriteSettledBenches(const Options& options) {
    bool ok = true;
    for (int ports : kPortCounts) ok = WriteBench(BenchFile(options, ports), NumberedPorts(ports)) && ok;
    if (!options.quick) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    return ok;
}

int QueriesFor(const Options& options, int ports) { return options.Count(std::max(10, 4000 / ports), 2); }

// The system calls that strace counts in `rz740_perf --child list PORTS MODE LISTS`.
long StraceCalls(const Options& options, const char* mode, int lists) {
    std::string out = options.workDir + "/strace-" + mode + std::to_string(lists) + ".txt";
    std::string command = "strace -f -c -o '" + out + "' '" + SelfPath() + "' --child list " +
                          std::to_string(kCountedPorts) + " " + mode + " " + std::to_string(lists) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (!f.empty() && f.back() == "total" && f.size() >= 4) return std::atol(f[3].c_str());
    }
    return -1;
}

// System calls per steady-state List: 21 Lists against 1, so that the tree's
// making and the first List's merge drop out.
double CallsPerList(const Options& options, const char* mode) {
    long one = StraceCalls(options, mode, 1), many = StraceCalls(options, mode, 21);
    return one < 0 || many < 0 ? -1 : static_cast<double>(many - one) / 20;
}

bool NativeTable(const Options& options, Report& report) {
    Report::Table t{"List on a fake sysfs tree: the native library against a plain scan (" + std::to_string(options.rounds) +
                        " rotated rounds)",
                    {"ports", "library us", "plain scan us", "library / plain (per round)"}, {}, {}};
    bool ok = true;
    Spread library32, library128, plain32, plain128;
    for (int ports : kPortCounts) {
        NativeLibrary native(ports);
        std::string root = native.root();
        int count = QueriesFor(options, ports);
        std::vector<Contestant> both = {
            {"library", [&native, count] { return Measure(count, [&] { return native.List(); }); }},
            {"plain", [root, count, ports] { return Measure(count, [&] { return PlainScan(root) == ports; }); }}};
        std::vector<std::vector<Sample>> rounds = RotatedRounds(both, options.rounds);
        bool fine = AllOk(rounds[0]) && AllOk(rounds[1]);
        ok = ok && fine;
        Spread library = UsSpread(rounds[0]), plain = UsSpread(rounds[1]), ratio = RatioSpread(rounds[0], rounds[1]);
        t.rows.push_back({std::to_string(ports), Verdict(AllOk(rounds[0]), Shown(library, 1)),
                          Verdict(AllOk(rounds[1]), Shown(plain, 1)), Shown(ratio, 2)});
        report.json["linuxList"][std::to_string(ports)] = {{"libraryUs", Json(library)}, {"plainUs", Json(plain)},
                                                            {"libraryOverPlain", Json(ratio)}};
        if (ports == 32) library32 = library, plain32 = plain;
        if (ports == 128) library128 = library, plain128 = plain;
    }
    t.notes.push_back("128 ports / 32 ports (medians): library " + Fixed(library128.median / library32.median, 2) +
                      ", plain scan " + Fixed(plain128.median / plain32.median, 2) + " (linear: 4.0)");
    report.json["linuxList"]["library128over32"] = library128.median / library32.median;
    report.json["linuxList"]["plain128over32"] = plain128.median / plain32.median;
    if (!options.quick && access("/usr/bin/strace", X_OK) == 0) {
        double library = CallsPerList(options, "library"), plain = CallsPerList(options, "plain");
        t.notes.push_back("system calls per List of " + std::to_string(kCountedPorts) + " ports (strace -c): library " +
                          Fixed(library, 0) + ", plain scan " + Fixed(plain, 0));
        report.json["linuxList"]["syscalls32"] = {{"library", library}, {"plain", plain}};
    }
    t.notes.push_back("goals: library <= 1.10 x the plain scan; 128 ports <= 4.4 x 32");
    report.tables.push_back(t);
    return ok;
}

bool VirtualTable(SimLibrary& sim, const Options& options, Report& report) {
    Report::Table t{"List on an unchanged bench: the core on a virtual machine and the simulated library",
                    {"ports", "core us", "simulated us", "sim / core (per round)"}, {}, {}};
    bool ok = WriteSettledBenches(options);
    double core32 = 0, sim32 = 0, core128 = 0, sim128 = 0;
    std::vector<char> listing(1 << 16);
    auto finds = [&listing](int (*list)(char*, int), int ports) {
        return list(listing.data(), static_cast<int>(listing.size())) == ports;
    };
    for (int ports : kPortCounts) {
        std::unique_ptr<VirtualMachine> vm = MachineWith(ports);
        UsePlatform(&vm->platform());
        ResetDeviceTables();
        SimLibrary::UseBench(BenchFile(options, ports));
        int count = QueriesFor(options, ports);
        std::vector<Contestant> both = {
            {"core", [&, count, ports] { return Measure(count, [&] { return finds(&::List, ports); }); }},
            {"sim", [&, count, ports] { return Measure(count, [&] { return finds(sim.list, ports); }); }}};
        std::vector<std::vector<Sample>> rounds = RotatedRounds(both, options.rounds);
        Spread core = UsSpread(rounds[0]), simulated = UsSpread(rounds[1]);
        ok = ok && AllOk(rounds[0]) && AllOk(rounds[1]);
        t.rows.push_back({std::to_string(ports), Verdict(AllOk(rounds[0]), Shown(core, 1)),
                          Verdict(AllOk(rounds[1]), Shown(simulated, 1)), Shown(RatioSpread(rounds[1], rounds[0]), 2)});
        report.json["list"][std::to_string(ports)] = {{"coreUs", Json(core)}, {"simUs", Json(simulated)}};
        if (ports == 32) core32 = core.median, sim32 = simulated.median;
        if (ports == 128) core128 = core.median, sim128 = simulated.median;
        ResetDeviceTables();
        UsePlatform(nullptr);
    }
    t.notes.push_back("128 ports / 32 ports (medians): core " + Fixed(core128 / core32, 2) + ", simulated " +
                      Fixed(sim128 / sim32, 2) + " (linear: 4.0)");
    report.json["list"]["core128over32"] = core128 / core32;
    report.json["list"]["sim128over32"] = sim128 / sim32;
    report.tables.push_back(t);
    return ok;
}

} // namespace

bool RunListSection(SimLibrary& sim, const Options& options, Report& report) {
    bool ok = NativeTable(options, report);
    return VirtualTable(sim, options, report) && ok;
}

// rz740_perf --child list PORTS library|plain LISTS: that many Lists of a tree of PORTS ports.
int RunListChild(int ports, const std::string& mode, int lists) {
    NativeLibrary native(ports);
    bool ok = true;
    for (int i = 0; i < lists; ++i) ok = (mode == "plain" ? PlainScan(native.root()) == ports : native.List()) && ok;
    return ok ? 0 : 1;
}

} // namespace rz740::bench

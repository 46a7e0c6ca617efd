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

// Every tree's library and plain scan run in the same rounds, so that both
// the library / plain ratio and the 128 / 32 ratio are taken round by round.
bool NativeTable(const Options& options, Report& report) {
    Report::Table t{"List on a fake sysfs tree: the native library against a plain scan (" + std::to_string(options.rounds) +
                        " rotated rounds, all trees in each)",
                    {"ports", "library us", "plain scan us", "library / plain (per round)"}, {}, {}};
    std::vector<std::unique_ptr<NativeLibrary>> trees;
    std::vector<Contestant> all; // library, plain for each tree in turn
    for (int ports : kPortCounts) {
        trees.push_back(std::make_unique<NativeLibrary>(ports));
        NativeLibrary* native = trees.back().get();
        std::string root = native->root();
        int count = QueriesFor(options, ports);
        all.push_back({"library", [native, count] { return Measure(count, [=] { return native->List(); }); }});
        all.push_back({"plain", [root, count, ports] { return Measure(count, [&] { return PlainScan(root) == ports; }); }});
    }
    // The library's tables hold one tree at a time: each List of another tree
    // is a refresh that replaces every record, as a List after a replug is.
    std::vector<std::vector<Sample>> rounds = RotatedRounds(all, options.rounds);
    bool ok = true;
    std::size_t i32 = 0, i128 = 0;
    for (std::size_t k = 0; k < std::size(kPortCounts); ++k) {
        const std::vector<Sample>&library = rounds[2 * k], &plain = rounds[2 * k + 1];
        bool fine = AllOk(library) && AllOk(plain);
        ok = ok && fine;
        Spread ratio = RatioSpread(library, plain);
        std::string ports = std::to_string(kPortCounts[k]);
        t.rows.push_back({ports, Verdict(AllOk(library), Shown(UsSpread(library), 1)),
                          Verdict(AllOk(plain), Shown(UsSpread(plain), 1)), Shown(ratio, 2)});
        report.Put({"linuxList", ports, "libraryUs"}, UsSpread(library));
        report.Put({"linuxList", ports, "plainUs"}, UsSpread(plain));
        report.Put({"linuxList", ports, "libraryOverPlain"}, ratio);
        if (kPortCounts[k] == 32) i32 = k;
        if (kPortCounts[k] == 128) i128 = k;
    }
    Spread library = RatioSpread(rounds[2 * i128], rounds[2 * i32]), plain = RatioSpread(rounds[2 * i128 + 1], rounds[2 * i32 + 1]);
    t.notes.push_back("128 ports / 32 ports (per round): library " + Shown(library, 2) + ", plain scan " + Shown(plain, 2) +
                      " (linear: 4.0)");
    report.Put({"linuxList", "library128over32"}, library);
    report.Put({"linuxList", "plain128over32"}, plain);
    if (!options.quick && access("/usr/bin/strace", X_OK) == 0) {
        double calls = CallsPerList(options, "library"), plainCalls = CallsPerList(options, "plain");
        t.notes.push_back("system calls per List of " + std::to_string(kCountedPorts) + " ports (strace -c): library " +
                          Fixed(calls, 0) + ", plain scan " + Fixed(plainCalls, 0));
        report.Put({"linuxList", "syscalls32", "library"}, calls);
        report.Put({"linuxList", "syscalls32", "plain"}, plainCalls);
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
        report.Put({"list", std::to_string(ports), "coreUs"}, core);
        report.Put({"list", std::to_string(ports), "simUs"}, simulated);
        if (ports == 32) core32 = core.median, sim32 = simulated.median;
        if (ports == 128) core128 = core.median, sim128 = simulated.median;
        ResetDeviceTables();
        UsePlatform(nullptr);
    }
    t.notes.push_back("128 ports / 32 ports (medians): core " + Fixed(core128 / core32, 2) + ", simulated " +
                      Fixed(sim128 / sim32, 2) + " (linear: 4.0)");
    report.Put({"list", "core128over32"}, core128 / core32);
    report.Put({"list", "sim128over32"}, sim128 / sim32);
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

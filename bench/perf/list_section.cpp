// List at 1, 8, 32 and 128 ports: the core on a virtual machine with the same
// devices, beside the simulated library on an unchanged bench.
#include <chrono>
#include <cstdio>
#include <thread>
#include <memory>

#include "RZ740COMMANDLIB_win32.h"
#include "measure.h"
#include "perf_sections.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"
#include "devices/device_table.h"

namespace rz740::bench {

namespace {

constexpr int kPortCounts[] = {1, 8, 32, 128};
std::vector<char> listing(1 << 16);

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

bool ListFinds(int (*list)(char*, int), int ports) {
    return list(listing.data(), static_cast<int>(listing.size())) == ports;
}

} // namespace

bool RunListSection(SimLibrary& sim, const Options& options, Report& report) {
    Report::Table t{"List on an unchanged bench (median of rotated rounds)", {"ports", "core us", "simulated us", "sim / core"}, {}, {}};
    bool ok = WriteSettledBenches(options);
    double core32 = 0, sim32 = 0, core128 = 0, sim128 = 0;
    for (int ports : kPortCounts) {
        std::unique_ptr<VirtualMachine> vm = MachineWith(ports);
        UsePlatform(&vm->platform());
        ResetDeviceTables();
        SimLibrary::UseBench(BenchFile(options, ports));
        int count = options.quick ? 2 : std::max(10, 4000 / ports);
        std::vector<Contestant> both = {
            {"core", [=] { return Measure(count, [=] { return ListFinds(&::List, ports); }); }},
            {"sim", [&sim, count, ports] { return Measure(count, [&] { return ListFinds(sim.list, ports); }); }}};
        std::vector<Sample> m = RotatedMedians(both, options.rounds);
        ok = ok && m[0].ok && m[1].ok;
        t.rows.push_back({std::to_string(ports), m[0].ok ? Fixed(m[0].usPerQuery, 1) : "FAILED",
                          m[1].ok ? Fixed(m[1].usPerQuery, 1) : "FAILED", Fixed(m[1].usPerQuery / m[0].usPerQuery, 2)});
        report.json["list"][std::to_string(ports)] = {{"coreUs", m[0].usPerQuery}, {"simUs", m[1].usPerQuery}};
        if (ports == 32) core32 = m[0].usPerQuery, sim32 = m[1].usPerQuery;
        if (ports == 128) core128 = m[0].usPerQuery, sim128 = m[1].usPerQuery;
        ResetDeviceTables();
        UsePlatform(nullptr);
    }
    t.notes.push_back("128 ports / 32 ports: core " + Fixed(core128 / core32, 2) + ", simulated " +
                      Fixed(sim128 / sim32, 2) + " (linear: 4.0)");
    report.json["list"]["core128over32"] = core128 / core32;
    report.json["list"]["sim128over32"] = sim128 / sim32;
    report.tables.push_back(t);
    return ok;
}

} // namespace rz740::bench

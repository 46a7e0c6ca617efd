// The simulated library's bench loader over arbitrary text. Property: no
// crash or overrun; a bench is either refused with BenchError (any other
// exception escaping ParseBench is a finding) or builds a machine on which
// a full List runs, answers a count or -1, leaves its buffer NUL-terminated,
// and whose devices hold no OS handle once the tables are emptied. Lines
// that lead to real serial devices are left out: the target opens nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "RZ740COMMANDLIB_win32.h"
#include "platform/platform.h"
#include "reference.h"
#include "sim/bench.h"
#include "sim/bench_machine.h"
#include "devices/device_table.h"

using namespace rz740;
using fuzzref::Check;

namespace {

void WithoutHostLines(sim::LineSpec& line) {
    if (line.kind == sim::LineSpec::Kind::Path) line.kind = sim::LineSpec::Kind::None;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::Bench bench;
    try {
        bench = sim::ParseBench(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const sim::BenchError&) {
        return 0; // a clear refusal
    }
    for (sim::SerialPortSpec& port : bench.serialPorts) WithoutHostLines(port.line);
    for (sim::PortNodeSpec& node : bench.portNodes) WithoutHostLines(node.line);

    sim::BenchMachine machine(nullptr, [](const std::string&) {});
    machine.Build(bench);
    UsePlatform(&machine.machine().platform()); // the built machine as it stands, without reloading
    ResetDeviceTables();
    char listing[4096];
    std::memset(listing, 0x55, sizeof listing);
    int count = List(listing, sizeof listing);
    Check(count >= -1, "List answers a count or -1");
    Check(std::memchr(listing, '\0', sizeof listing) != nullptr, "the listing is NUL-terminated");
    ResetDeviceTables();
    Check(machine.machine().OpenHandleCount() == 0, "no handle stays open");
    UsePlatform(nullptr);
    return 0;
}

// rz740_exchange_count [N]: N of the smallest exchanges (a 6-byte reply in
// one read) on the virtual machine's manual clock, as BM_Exchange/6/1 runs
// them, for counting instructions per exchange under callgrind
// (bench/compare-exchange). It uses only what older trees have too, so that
// the script can build it in one of them.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "devices/device_table.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"
#include "support/seeded_port.h"
#include "transport/transport.h"

using namespace rz740;

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 20000;
    VirtualMachine vm;
    auto line = std::make_shared<ScriptedLine>();
    UsePlatform(&vm.platform());
    ResetDeviceTables();
    vm.serial.Attach("COM5", line);
    test::SeedSerialPort("COM5", "SN0001", "P", "M");
    if (PortOpen("SN0001", "P", "M", 9600, 3) != 0) {
        std::fprintf(stderr, "the controller did not open\n");
        return 1;
    }
    char reply[256];
    long failed = 0;
    for (long i = 0; i < count; ++i) {
        line->Reply({Chunk{3, "77777>"}});
        if (PortQuery(0, "TACT1?\r", reply, sizeof reply) != 0) ++failed;
    }
    ResetDeviceTables();
    UsePlatform(nullptr);
    std::printf("%ld exchanges, %ld failed\n", count, failed);
    return failed == 0 ? 0 : 1;
}

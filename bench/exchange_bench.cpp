// The cost of one exchange, side by side with the textbook loop that clears
// the whole 1 MiB read buffer and rescans the whole reply on every poll.
// Compare the ratios within one run; absolute times vary with the machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"
#include "devices/device_table.h"
#include "support/seeded_port.h"
#include "transport/serial_link.h"
#include "trace/trace.h"
#include "transport/transport.h"

using namespace rz740;

namespace {

struct Bench {
    VirtualMachine vm;
    std::shared_ptr<ScriptedLine> line = std::make_shared<ScriptedLine>();
    Bench() {
        UsePlatform(&vm.platform());
        ResetDeviceTables();
        vm.serial.Attach("COM5", line);
        test::SeedSerialPort("COM5", "SN0001", "P", "M");
        PortOpen("SN0001", "P", "M", 9600, 3);
    }
    ~Bench() {
        ResetDeviceTables();
        UsePlatform(nullptr);
    }
    // A reply of the given size split into `reads` pieces, one per poll, with empty polls between.
    void Script(std::size_t size, int reads) {
        std::string reply(size - 1, '7');
        reply += '>';
        std::vector<Chunk> pieces;
        std::size_t step = size / reads + 1;
        for (std::size_t at = 0; at < reply.size(); at += step) pieces.push_back({3, reply.substr(at, step)});
        line->Reply(pieces);
    }
};

// The textbook loop: clear the whole read buffer every poll, append with
// strcat, search the whole reply with strstr/strpbrk.
int TextbookExchange(Link& link, const char* command, char* destination) {
    SerialApi& s = *CurrentPlatform().serial;
    char* readBuffer = link.readBuffer.get();
    char* replyBuffer = link.replyBuffer.get();
    s.Purge(link.handle, kPurgeReceive | kPurgeTransmit);
    replyBuffer[0] = '\0';
    s.Write(link.handle, command, static_cast<unsigned long>(std::strlen(command)));
    std::int64_t start = s.NowMilliseconds();
    for (;;) {
        std::memset(readBuffer, 0, kLinkBufferSize);
        long waiting = s.Waiting(link.handle);
        if (waiting < 0) return 236;
        if (waiting > 0) {
            long got = s.Read(link.handle, readBuffer, static_cast<unsigned long>(waiting < 20480 ? waiting : 20480));
            if (got < 0) return 236;
            std::strcat(replyBuffer, readBuffer);
            if (std::strstr(replyBuffer, "CMD_NOT_DEFINED")) return 234;
            if (std::strpbrk(replyBuffer, "><")) break;
        }
        if (s.NowMilliseconds() - start > link.timeoutSeconds * 1000) return 235;
    }
    std::strcpy(destination, replyBuffer);
    return 0;
}

void BM_Exchange(benchmark::State& state) {
    Bench b;
    char reply[256];
    for (auto _ : state) {
        b.Script(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
        benchmark::DoNotOptimize(PortQuery(0, "TACT1?\r", reply, sizeof reply));
    }
}

void BM_TextbookExchange(benchmark::State& state) {
    Bench b;
    char reply[256];
    for (auto _ : state) {
        b.Script(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
        benchmark::DoNotOptimize(TextbookExchange(*DeviceTable()[0]->CurrentLink(), "TACT1?\r", reply));
    }
}

// What an exchange pays for the trace when RZ740_TRACE is unset.
void BM_TraceCheckOff(benchmark::State& state) {
    Bench b;
    for (auto _ : state) benchmark::DoNotOptimize(TraceOn());
}

} // namespace

BENCHMARK(BM_TraceCheckOff);
// Arguments: reply length, number of reads it arrives in.
BENCHMARK(BM_Exchange)->Args({6, 1})->Args({200, 10})->Args({250, 50});
BENCHMARK(BM_TextbookExchange)->Args({6, 1})->Args({200, 10})->Args({250, 50});

BENCHMARK_MAIN();

// Calls on different controllers run in parallel: N threads, each querying
// its own controller behind an emulator line on the steady clock (the reply
// comes 1 ms after the command, as from a device), against one thread. An
// empty status query sleeps 100 us, as a wait in the OS would, so that the
// figure shows the library's locks and not how busy the machine's cores are.
// Compare items_per_second of /1 and /2 within one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "api/instrument_registry.h"
#include "devices/device_table.h"
#include "emulator/emulator_line.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"

using namespace rz740;

namespace {

constexpr int kQueriesPerThread = 20;

class WaitingEmulatorLine : public emu::EmulatorLine {
public:
    using emu::EmulatorLine::EmulatorLine;
    long Waiting(std::int64_t now) override {
        long waiting = emu::EmulatorLine::Waiting(now);
        if (waiting == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return waiting;
    }
};

struct Controllers {
    VirtualMachine vm;
    std::vector<int> handles;
    explicit Controllers(int count) {
        vm.serial.clock = VirtualSerial::Clock::Steady;
        UsePlatform(&vm.platform());
        for (int i = 0; i < count; ++i) {
            emu::ControllerOptions options;
            options.serialNumber = "BENCH00" + std::to_string(i);
            vm.AddUsbSerialDevice({0x1a2b, 0x3c4d, "Quorvane", "RZ740 Temperature Controller", options.serialNumber,
                                   "COM" + std::to_string(5 + i)},
                                  std::make_shared<WaitingEmulatorLine>(options));
        }
        char listing[1024];
        List(listing, sizeof listing);
        for (int i = 0; i < count; ++i) handles.push_back(Open(("BENCH00" + std::to_string(i)).c_str(), 115200, 3));
    }
    ~Controllers() {
        ResetInstrumentRegistry();
        ResetDeviceTables();
        UsePlatform(nullptr);
    }
};

void BM_ControllersInParallel(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    Controllers c(threads);
    int failures = 0;
    for (auto _ : state) {
        std::vector<std::thread> running;
        std::vector<int> failed(static_cast<std::size_t>(threads), 0);
        for (int t = 0; t < threads; ++t)
            running.emplace_back([&, t] {
                for (int i = 0; i < kQueriesPerThread; ++i) {
                    int value = 0;
                    if (GetBrightness(c.handles[static_cast<std::size_t>(t)], &value) != 0) ++failed[static_cast<std::size_t>(t)];
                }
            });
        for (std::thread& r : running) r.join();
        for (int f : failed) failures += f;
    }
    state.SetItemsProcessed(state.iterations() * threads * kQueriesPerThread);
    state.counters["failures"] = failures;
}

} // namespace

BENCHMARK(BM_ControllersInParallel)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The library called from many threads at once: the exports on controllers
// behind emulator lines of the virtual machine. Run in the asan and tsan
// suites (ThreadStress*); each finishes in a few seconds. Ports are opened
// with a long time-out on the manual clock, which every status query of any
// thread moves on, so that a busy machine cannot make an exchange time out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "emulator/emulator_line.h"
#include "support/virtual_fixture.h"
#include "trace/trace.h"

namespace rz740::test {
namespace {

constexpr int kTimeoutSeconds = 600;
constexpr int kRounds = 150;

class ThreadStress : public VirtualMachineTest {
protected:
    // A controller with this serial number on port, found by the next List.
    void Plug(const std::string& serial, const std::string& port) {
        emu::ControllerOptions quiet;
        quiet.serialNumber = serial;
        quiet.noiseAmplitude = 0.0;
        UsbSerialSpec spec{0x1a2b, 0x3c4d, kMaker, kProduct, serial, port};
        vm.AddUsbSerialDevice(spec, std::make_shared<emu::EmulatorLine>(quiet));
    }

    int ListNow() {
        char listing[2048];
        return List(listing, sizeof listing);
    }

    // Runs each body on a thread of its own and waits for all of them.
    static void RunTogether(const std::vector<std::function<void()>>& bodies) {
        std::vector<std::thread> threads;
        for (const auto& body : bodies) threads.emplace_back(body);
        for (std::thread& t : threads) t.join();
    }
};

// A query whose answer tells which command it answered.
struct OwnQuery {
    const char* name;
    std::function<bool(int handle)> asksAndChecks; // true when the result is 0 and the answer its own
};

TEST_F(ThreadStress, FourThreadsOnOneHandleEachGetTheirOwnAnswer) {
    Plug("EMU00001", "COM5");
    ASSERT_EQ(ListNow(), 1);
    int h = Open("EMU00001", 115200, kTimeoutSeconds);
    ASSERT_EQ(h, 0);
    ASSERT_EQ(SetBrightness(h, 37), 0);
    ASSERT_EQ(SetTargetTemperature(h, 1, 12.5f), 0);
    ASSERT_EQ(SetMaxTemperature(h, 2, 88), 0);
    char id[256] = {};
    ASSERT_EQ(GetId(h, id), 0);
    const std::string identification = id;

    const OwnQuery queries[] = {
        {"GetId", [&](int handle) { char t[256] = {}; return GetId(handle, t) == 0 && identification == t; }},
        {"GetBrightness", [](int handle) { int v = -1; return GetBrightness(handle, &v) == 0 && v == 37; }},
        {"GetTargetTemperature",
         [](int handle) { float v = -1; return GetTargetTemperature(handle, 1, &v) == 0 && v == 12.5f; }},
        {"GetMaxTemperature", [](int handle) { int v = -1; return GetMaxTemperature(handle, 2, &v) == 0 && v == 88; }},
    };
    // The trace on, read for the first time by the four threads at once: one whole line per exchange.
    vm.trace.variables[kTraceVariable] = "stderr";
    ResetTrace();
    std::atomic<int> wrong[4] = {};
    std::vector<std::function<void()>> bodies;
    for (int q = 0; q < 4; ++q)
        bodies.emplace_back([&, q] {
            for (int i = 0; i < kRounds; ++i)
                if (!queries[q].asksAndChecks(h)) ++wrong[q];
        });
    RunTogether(bodies);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(wrong[q].load(), 0) << queries[q].name << " failed or got another answer";
    const std::string& trace = vm.trace.written["stderr"];
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = trace.find("rz740: exchange port=COM5 command=\"", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 4u * kRounds);
    EXPECT_EQ(static_cast<std::size_t>(std::count(trace.begin(), trace.end(), '\n')), 4u * kRounds);
}

TEST_F(ThreadStress, ListWithPlugAndUnplugBesideQueriesOnOtherHandles) {
    Plug("EMU00001", "COM5");
    Plug("EMU00002", "COM6");
    ASSERT_EQ(ListNow(), 2);
    int a = Open("EMU00001", 115200, kTimeoutSeconds), b = Open("EMU00002", 115200, kTimeoutSeconds);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    ASSERT_EQ(SetBrightness(a, 11), 0);
    ASSERT_EQ(SetBrightness(b, 22), 0);
    // Every plug adds device records (reallocating the table) while exchanges run.
    const std::size_t stableNodes = vm.portNodes.size();
    const std::size_t stablePorts = vm.hubs[0].ports.size();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, exchanges{0};
    auto querying = [&](int handle, int expected) {
        return [&, handle, expected] {
            while (!done) {
                int v = -1;
                if (GetBrightness(handle, &v) != 0 || v != expected) ++wrong;
                ++exchanges;
            }
        };
    };
    auto plugging = [&] {
        while (exchanges < 2) std::this_thread::yield(); // both queriers are under way
        for (int round = 0; round < 40; ++round) {
            for (int k = 0; k < 4; ++k) Plug("EXTRA" + std::to_string(round * 4 + k), "COM" + std::to_string(10 + k));
            if (ListNow() != 6) ++wrong;
            int extra = Open(("EXTRA" + std::to_string(round * 4)).c_str(), 115200, kTimeoutSeconds);
            if (extra < 0 || Close(extra) != 0) ++wrong;
            vm.portNodes.resize(stableNodes);
            vm.hubs[0].ports.resize(stablePorts);
            for (int k = 0; k < 4; ++k) vm.serial.Detach("COM" + std::to_string(10 + k));
            if (ListNow() != 2) ++wrong;
        }
        done = true;
    };
    RunTogether({querying(a, 11), querying(b, 22), plugging});
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ThreadStress, CloseAndOpenAgainstQueriesOnTheSameController) {
    Plug("EMU00001", "COM5");
    ASSERT_EQ(ListNow(), 1);
    int first = Open("EMU00001", 115200, kTimeoutSeconds);
    ASSERT_EQ(first, 0);
    std::atomic<int> handle{first};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    auto querying = [&] {
        while (!done) {
            char id[256] = {};
            int result = GetId(handle, id);
            // A call that races the Close fails cleanly; one that runs gets a whole answer.
            if (result == 0 ? std::string(id) != "Quorvane,RZ740,EMU00001,1.0.0\r" : result != -1) ++wrong;
        }
    };
    auto cycling = [&] {
        for (int round = 0; round < 100; ++round) {
            if (Close(handle) != 0) ++wrong;
            int next = Open("EMU00001", 115200, kTimeoutSeconds);
            if (next < 0) ++wrong;
            else handle = next;
        }
        done = true;
    };
    RunTogether({querying, querying, querying, cycling});
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(IsOpen("EMU00001"), 1);
    EXPECT_EQ(GetHandle("EMU00001"), handle.load());
}

TEST_F(ThreadStress, ConcurrentOpensOfOneControllerGiveOneHandle) {
    Plug("EMU00001", "COM5");
    Plug("EMU00002", "COM6");
    ASSERT_EQ(ListNow(), 2);
    for (int round = 0; round < 30; ++round) {
        std::atomic<int> opened[2] = {}, refused{0}, wrong{0};
        std::vector<std::function<void()>> bodies;
        for (int t = 0; t < 6; ++t)
            bodies.emplace_back([&, t] {
                int h = Open(t % 2 ? "EMU00002" : "EMU00001", t % 2 ? 9600 : 115200, kTimeoutSeconds);
                if (h >= 0) ++opened[t % 2];
                else if (h == -1) ++refused;
                else ++wrong;
            });
        RunTogether(bodies);
        ASSERT_EQ(opened[0].load(), 1) << "round " << round;
        ASSERT_EQ(opened[1].load(), 1) << "round " << round;
        ASSERT_EQ(refused.load(), 4);
        ASSERT_EQ(wrong.load(), 0);
        int a = GetHandle("EMU00001"), b = GetHandle("EMU00002");
        int v = -1;
        EXPECT_EQ(GetBrightness(a, &v), 0);
        EXPECT_EQ(GetBrightness(b, &v), 0);
        ASSERT_EQ(Close(a), 0);
        ASSERT_EQ(Close(b), 0);
    }
}

} // namespace
} // namespace rz740::test

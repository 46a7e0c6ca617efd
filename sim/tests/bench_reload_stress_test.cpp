// The bench machine reloaded (by two threads, as two List calls would) while
// other threads exchange with its emulated controller: the controller and its
// state survive every reload of an unchanged device set. Run under the thread
// and address sanitizers too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/bench_machine.h"
#include "sim/state_file.h"
#include "sim_fixture.h"

namespace rz740::sim::test {
namespace {

// One exchange through the machine's serial seam; true when "1\r>" came back.
bool Exchange(SerialApi& serial) {
    SerialPortHandle h = serial.Open("\\\\.\\COM5");
    if (!h) return false; // another thread holds the port
    std::string reply;
    if (serial.Write(h, "KB?\r", 4) == 4) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        char buffer[16];
        while (reply.size() < 3 && std::chrono::steady_clock::now() < deadline) {
            long n = serial.Waiting(h) > 0 ? serial.Read(h, buffer, sizeof buffer) : 0;
            if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    serial.Close(h);
    return reply == "1\r>";
}

TEST(ThreadStressBenchMachine, ReloadsWhileTheLinesAreInUse) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("rz740-reload-stress-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    // The same device set; only speed and faults change, which a reload applies to the live emulator.
    const std::string benches[2] = {ControllerBench("SIM00001", "COM5", 5.0),
                                    ControllerBench("SIM00001", "COM5", 7.0, R"(, "faults": ["prompt >"])")};
    for (int i = 0; i < 2; ++i) std::ofstream(dir / ("b" + std::to_string(i) + ".json")) << benches[i];
    std::atomic<int> which{0};
    BenchMachine machine([&] { return std::optional<std::string>((dir / ("b" + std::to_string(which++ % 2) + ".json")).string()); },
                         [](const std::string& line) { ADD_FAILURE() << line; });
    machine.Reload();
    std::shared_ptr<emu::EmulatorLine> emulator = machine.EmulatorOn("COM5");
    ASSERT_NE(emulator, nullptr);

    std::atomic<bool> done{false};
    std::vector<std::thread> reloaders;
    for (int t = 0; t < 2; ++t)
        reloaders.emplace_back([&] {
            while (!done) {
                machine.Reload();
                EXPECT_EQ(machine.EmulatorOn("COM5"), emulator);
            }
        });
    std::atomic<int> answered{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&] {
            for (int r = 0; r < 40; ++r) answered += Exchange(*machine.platform().serial) ? 1 : 0;
        });
    for (std::thread& u : users) u.join();
    done = true;
    for (std::thread& r : reloaders) r.join();

    EXPECT_GT(answered.load(), 0);
    EXPECT_GT(machine.reloads(), 2);
    EXPECT_TRUE(Exchange(*machine.platform().serial));
    EXPECT_EQ(machine.machine().serial.OpenHandleCount(), 0u);
    std::filesystem::remove_all(dir);
}

// A controller kept in a state file: threads on one handle write while its
// speed and faults change, as a reload does; each write loads and saves the
// file under the file's lock and then the line's.
TEST(ThreadStressBenchMachine, AStateFileLineUnderManyThreads) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("rz740-state-stress-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    VirtualSerial serial; // the manual clock
    auto line = std::make_shared<PersistentEmulatorLine>((dir / "state.json").string(), emu::ControllerOptions{});
    serial.Attach("COM5", line);
    SerialPortHandle h = serial.Open("COM5");
    ASSERT_NE(h, nullptr);
    std::atomic<bool> done{false};
    std::thread reload([&] {
        for (int i = 0; i < 200 && !done; ++i) {
            line->SetSpeed(1 + i % 5);
            line->Inject(emu::Fault::Prompt('>'));
        }
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&, t] {
            char buffer[16];
            for (int r = 0; r < 60; ++r) {
                std::string command = "TSET" + std::to_string(1 + t % 2) + "=" + std::to_string(100 + r) + "\r";
                EXPECT_EQ(serial.Write(h, command.c_str(), command.size()), static_cast<long>(command.size()));
                serial.Waiting(h);
                serial.Read(h, buffer, sizeof buffer);
            }
        });
    for (std::thread& u : users) u.join();
    done = true;
    reload.join();
    serial.tickMs = 10000000;
    serial.Waiting(h);
    char reply[16] = {};
    while (serial.Read(h, reply, sizeof reply - 1) > 0) {
    }
    ASSERT_EQ(serial.Write(h, "TSET1?\r", 7), 7);
    serial.Waiting(h);
    std::memset(reply, 0, sizeof reply);
    EXPECT_EQ(serial.Read(h, reply, sizeof reply - 1), 6);
    EXPECT_STREQ(reply, "15.9\r>"); // the last of thread 0's or 2's settings of channel 1, kept in the file
    serial.Close(h);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace rz740::sim::test

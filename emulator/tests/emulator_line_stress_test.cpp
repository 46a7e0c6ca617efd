// One emulator line used by many threads at once, while faults are injected
// and its speed changes: no command, reply or byte is lost or torn. Run under
// the thread and address sanitizers too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator_line.h"
#include "scenario.h"

namespace rz740::emu::test {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 1000;

TEST(ThreadStressEmulatorLine, ThreadsOnOneHandleGetEveryReplyWhole) {
    VirtualSerial serial; // the manual clock: a reply arrives one status query after its command
    auto line = std::make_shared<EmulatorLine>(Quiet());
    serial.Attach("COM5", line);
    SerialPortHandle h = serial.Open("COM5");
    ASSERT_NE(h, nullptr);
    std::atomic<bool> done{false};
    std::thread faults([&] {
        for (int i = 0; i < kRounds && !done; ++i) { // bounded: a fault waits for a reply
            line->Inject(Fault::Prompt('>')); // shapes a reply without changing it
            line->SetSpeed(1 + i % 7);
        }
    });
    std::vector<std::string> received(kThreads);
    std::vector<std::thread> users;
    for (int t = 0; t < kThreads; ++t)
        users.emplace_back([&, t] {
            char buffer[16];
            for (int r = 0; r < kRounds; ++r) {
                EXPECT_EQ(serial.Write(h, "KB?\r", 4), 4);
                if (serial.Waiting(h) > 0) {
                    long n = serial.Read(h, buffer, sizeof buffer);
                    if (n > 0) received[t].append(buffer, static_cast<std::size_t>(n));
                }
            }
        });
    for (std::thread& u : users) u.join();
    done = true;
    faults.join();
    serial.tickMs = 10000000; // one long step of the clock: every reply still under way arrives
    serial.Waiting(h);
    std::string all;
    for (const std::string& part : received) all += part;
    char buffer[256];
    for (long n; (n = serial.Read(h, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    // Every command answered "1\r>": as many ones, returns and prompts as commands, and nothing else.
    constexpr std::size_t kCommands = kThreads * kRounds;
    EXPECT_EQ(all.size(), 3 * kCommands);
    EXPECT_EQ(static_cast<std::size_t>(std::count(all.begin(), all.end(), '1')), kCommands);
    EXPECT_EQ(static_cast<std::size_t>(std::count(all.begin(), all.end(), '>')), kCommands);
    EXPECT_EQ(line->session().answers().size(), kCommands);
    serial.Close(h);
}

// Opens and closes (which reset the session) race with writes from other handles' threads.
TEST(ThreadStressEmulatorLine, OpenCloseAndUnplugRaceWithUse) {
    VirtualSerial serial;
    auto line = std::make_shared<EmulatorLine>(Quiet());
    serial.Attach("COM5", line);
    std::atomic<bool> done{false};
    std::thread plug([&] {
        for (int i = 0; !done; ++i) line->Inject(i % 2 ? Fault::Plug() : Fault::Unplug());
        line->Inject(Fault::Plug());
    });
    std::vector<std::thread> users;
    for (int t = 0; t < kThreads; ++t)
        users.emplace_back([&] {
            char buffer[16];
            for (int r = 0; r < kRounds / 2; ++r) {
                SerialPortHandle h = serial.Open("COM5");
                if (!h) continue; // held by another thread, or unplugged
                serial.Write(h, "TSET1=300\rKB?\r", 14);
                serial.Waiting(h);
                serial.Read(h, buffer, sizeof buffer);
                serial.Close(h);
            }
        });
    for (std::thread& u : users) u.join();
    done = true;
    plug.join();
    EXPECT_EQ(serial.OpenHandleCount(), 0u);
    SerialPortHandle h = serial.Open("COM5");
    ASSERT_NE(h, nullptr);
    serial.Write(h, "KB?\r", 4);
    serial.Waiting(h);
    char reply[8] = {};
    EXPECT_EQ(serial.Read(h, reply, sizeof reply - 1), 3);
    EXPECT_STREQ(reply, "1\r>");
    serial.Close(h);
}

} // namespace
} // namespace rz740::emu::test

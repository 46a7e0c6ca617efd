// The virtual serial ports under many threads at once: one handle shared by
// several threads, ports opened and closed in parallel, and ports plugged and
// unplugged meanwhile. Run under the thread and address sanitizers too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual/virtual_serial.h"

namespace rz740::test {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 1500;

// Runs body(i) on kThreads threads at once and waits for them.
template <typename Body>
void OnThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
    for (std::thread& t : threads) t.join();
}

// Reads until nothing more waits; the bytes read.
std::string Drain(VirtualSerial& serial, SerialPortHandle h) {
    std::string all;
    char buffer[64];
    for (long n; (n = serial.Read(h, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    return all;
}

TEST(ThreadStressVirtualSerial, ThreadsOnOneHandleLoseNoByte) {
    VirtualSerial serial;
    auto line = std::make_shared<ScriptedLine>();
    for (int i = 0; i < kThreads * kRounds; ++i) line->Reply("ab>");
    serial.Attach("COM3", line);
    SerialPortHandle h = serial.Open("\\\\.\\COM3");
    ASSERT_NE(h, nullptr);
    std::atomic<std::size_t> read{0};
    OnThreads(kThreads, [&](int) {
        char buffer[8];
        for (int r = 0; r < kRounds; ++r) {
            EXPECT_EQ(serial.Write(h, "Q\r", 2), 2);
            if (serial.Waiting(h) > 0) read += static_cast<std::size_t>(std::max(0L, serial.Read(h, buffer, sizeof buffer)));
        }
    });
    serial.tickMs = 10000000; // one long step of the manual clock: every reply has arrived
    serial.Waiting(h);
    read += Drain(serial, h).size();
    EXPECT_EQ(read.load(), 3u * kThreads * kRounds);
    EXPECT_EQ(line->writes.size(), static_cast<std::size_t>(kThreads * kRounds));
    serial.Close(h);
    EXPECT_EQ(serial.OpenHandleCount(), 0u);
}

// Threads that wait on one handle move the manual clock on together: each
// sees it only go forward, and every reply is read by one of them.
TEST(ThreadStressVirtualSerial, ThreadsWaitingOnOneHandleMoveTheClockOnlyForward) {
    VirtualSerial serial;
    auto line = std::make_shared<ScriptedLine>();
    for (int i = 0; i < kThreads * kRounds; ++i) line->Reply({Chunk{3, "ab>"}});
    serial.Attach("COM3", line);
    SerialPortHandle h = serial.Open("COM3");
    ASSERT_NE(h, nullptr);
    std::atomic<std::size_t> read{0};
    std::atomic<int> backwards{0};
    OnThreads(kThreads, [&](int) {
        char buffer[8];
        std::int64_t last = serial.NowMilliseconds();
        for (int r = 0; r < kRounds; ++r) {
            EXPECT_EQ(serial.Write(h, "Q\r", 2), 2);
            long waiting = serial.WaitReadable(h, serial.NowMilliseconds() + 10, 0);
            std::int64_t now = serial.NowMilliseconds();
            if (now < last) ++backwards;
            last = now;
            if (waiting > 0) read += static_cast<std::size_t>(std::max(0L, serial.Read(h, buffer, sizeof buffer)));
        }
    });
    serial.tickMs = 10000000;
    serial.Waiting(h);
    read += Drain(serial, h).size();
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(read.load(), 3u * kThreads * kRounds);
    serial.Close(h);
}

// Openers race for one port (only one may hold it), others use ports of their
// own, and one more thread plugs and unplugs a port that they also try.
TEST(ThreadStressVirtualSerial, OpensClosesAndUnplugsInParallel) {
    VirtualSerial serial;
    for (const char* port : {"COM1", "COM2", "COM3", "COM4", "COM8"}) serial.Attach(port, std::make_shared<ScriptedLine>());
    std::atomic<int> holders{0}, most{0};
    std::atomic<bool> done{false};
    std::thread plugger([&] {
        while (!done) {
            serial.Attach("COM9", std::make_shared<ScriptedLine>());
            serial.Detach("COM9");
        }
    });
    OnThreads(kThreads, [&](int i) {
        std::string own = "COM" + std::to_string(i + 1);
        char buffer[8];
        for (int r = 0; r < kRounds / 3; ++r) {
            SerialPortHandle mine = serial.Open(own.c_str());
            EXPECT_NE(mine, nullptr);
            EXPECT_EQ(serial.Write(mine, "x", 1), 1);
            serial.Waiting(mine);
            serial.Read(mine, buffer, sizeof buffer);
            serial.Close(mine);
            if (SerialPortHandle shared = serial.Open("COM8")) {
                int now = ++holders;
                most = std::max(most.load(), now);
                --holders;
                serial.Close(shared);
            }
            if (SerialPortHandle gone = serial.Open("COM9")) {
                serial.Write(gone, "y", 1); // may fail once unplugged, never crash
                serial.Read(gone, buffer, sizeof buffer);
                serial.Close(gone);
            }
        }
    });
    done = true;
    plugger.join();
    EXPECT_EQ(most.load(), 1) << "two threads held COM8 at once";
    EXPECT_EQ(serial.OpenHandleCount(), 0u);
}

} // namespace
} // namespace rz740::test

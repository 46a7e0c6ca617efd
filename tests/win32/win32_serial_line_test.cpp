// The Win32 serial calls on a real COM port: serve_pty.py links a Linux
// pseudo-terminal into the wine prefix, names it in RZ740_TEST_COM and answers
// as a small scripted controller. Skipped when no port is provided.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

#include "transport/serial_link.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {
namespace {

const char* TestPortName() { return std::getenv("RZ740_TEST_COM"); }

// The path rule of the serial link: names longer than 4 characters go through the device namespace.
const char* TestPort() {
    static std::string path;
    const char* name = TestPortName();
    if (!name) return nullptr;
    path = std::string(name).size() > 4 ? std::string("\\\\.\\") + name : std::string(name);
    return path.c_str();
}

class ComPortLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestPort()) GTEST_SKIP() << "RZ740_TEST_COM names no COM port (run through serve_pty.py)";
        port_ = serial_.Open(TestPort());
        ASSERT_NE(port_, nullptr) << "CreateFileA(" << TestPort() << ") failed: " << GetLastError();
        ASSERT_TRUE(serial_.Configure(port_, LinkSettings(115200)));
    }
    void TearDown() override {
        if (port_) serial_.Close(port_);
    }

    // One exchange the way the serial link runs it: purge, write, poll until a prompt.
    std::string Exchange(const std::string& command, unsigned long chunk = 20480) {
        serial_.Purge(port_, kPurgeReceive | kPurgeTransmit);
        EXPECT_EQ(serial_.Write(port_, command.data(), static_cast<unsigned long>(command.size())),
                  static_cast<long>(command.size()));
        std::string reply;
        std::int64_t start = serial_.NowMilliseconds();
        char buffer[20480];
        while (serial_.NowMilliseconds() - start < 10000) {
            long waiting = serial_.Waiting(port_);
            if (waiting < 0) {
                ADD_FAILURE() << "ClearCommError failed";
                break;
            }
            if (waiting == 0) continue;
            unsigned long want = static_cast<unsigned long>(waiting) < chunk ? static_cast<unsigned long>(waiting) : chunk;
            long got = serial_.Read(port_, buffer, want);
            if (got < 0) {
                ADD_FAILURE() << "ReadFile failed";
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(got));
            if (reply.find_first_of("<>") != std::string::npos) break;
        }
        return reply;
    }

    Win32Serial serial_;
    SerialPortHandle port_ = nullptr;
};

struct LineCase {
    const char* name;
    std::string command;
    std::string reply;
    unsigned long chunk;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ComPortExchange : public ComPortLine, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ComPortExchange, CollectsTheReplyUpToThePrompt) {
    EXPECT_EQ(Exchange(GetParam().command, GetParam().chunk), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortExchange,
    ::testing::Values(LineCase{"Prompt", "PING\r", "PONG\r>", 20480},
                      LineCase{"OtherPrompt", "ANGLE\r", "12.5\r<", 20480},
                      LineCase{"UndefinedCommand", "XYZ?\r", "CMD_NOT_DEFINED\r>", 20480},
                      LineCase{"ReplyInTwoWrites", "SPLIT\r", "first half second half\r>", 20480},
                      LineCase{"LongerThanTheDriverQueue", "BIG\r", std::string(6000, 'B') + "\r>", 20480},
                      LineCase{"InSmallReads", "BIG\r", std::string(6000, 'B') + "\r>", 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComPortLine, PurgeDiscardsWhatWasReceived) {
    ASSERT_EQ(serial_.Write(port_, "NOISE\r", 6), 6);
    std::int64_t start = serial_.NowMilliseconds();
    while (serial_.Waiting(port_) == 0 && serial_.NowMilliseconds() - start < 5000) Sleep(10);
    ASSERT_GT(serial_.Waiting(port_), 0) << "the noise arrived";
    Sleep(100); // the rest of it
    serial_.Purge(port_, kPurgeReceive);
    EXPECT_EQ(serial_.Waiting(port_), 0);
    EXPECT_EQ(Exchange("PING\r"), "PONG\r>") << "the next exchange starts clean";
}

TEST_F(ComPortLine, ReadsNothingWhenNothingWaits) {
    serial_.Purge(port_, kPurgeReceive | kPurgeTransmit);
    char buffer[16];
    std::int64_t start = serial_.NowMilliseconds();
    EXPECT_EQ(serial_.Waiting(port_), 0);
    EXPECT_EQ(serial_.Read(port_, buffer, sizeof buffer), 0) << "the read time-outs return at once";
    EXPECT_LT(serial_.NowMilliseconds() - start, 2000);
}

// WaitReadable in both ways of sleeping: it returns for the bytes of a reply
// (also the second half of one that comes in two writes 0.3 s apart), and at
// the deadline when nothing comes; the bounds are generous, only the order of
// events counts. What it took to wait is handed out by Read, in order.
struct WaitCase {
    const char* name;
    Win32Serial::SleepMode mode;
    std::uint32_t spinMicroseconds;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class ComPortWait : public ComPortLine, public ::testing::WithParamInterface<WaitCase> {
protected:
    void SetUp() override {
        serial_ = Win32Serial(GetParam().mode);
        ComPortLine::SetUp();
    }
    // Waits up to deadlineMs from now; what the wait answered and how long it took.
    std::pair<long, std::int64_t> Wait(int deadlineMs) {
        std::int64_t start = serial_.NowMilliseconds();
        long answered = serial_.WaitReadable(port_, start + deadlineMs, GetParam().spinMicroseconds);
        return {answered, serial_.NowMilliseconds() - start};
    }
    // Reads what the waits find until the prompt, within 10 s.
    std::string ReadReply() {
        std::string reply;
        char buffer[64];
        for (int i = 0; i < 1000 && reply.find_first_of("<>") == std::string::npos; ++i) {
            if (Wait(10000).first <= 0) break;
            long got = serial_.Read(port_, buffer, sizeof buffer);
            if (got <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(got));
        }
        return reply;
    }
};

TEST_P(ComPortWait, ReturnsForTheBytesOfAReply) {
    serial_.Purge(port_, kPurgeReceive | kPurgeTransmit);
    ASSERT_EQ(serial_.Write(port_, "PING\r", 5), 5);
    EXPECT_EQ(ReadReply(), "PONG\r>");
    ASSERT_EQ(serial_.Write(port_, "SPLIT\r", 6), 6);
    EXPECT_EQ(ReadReply(), "first half second half\r>");
    EXPECT_EQ(Win32Serial::SleepsInFirstByteReads(port_), GetParam().mode == Win32Serial::SleepMode::kFirstByteRead)
        << "the first-byte read time-outs are honoured here";
}

TEST_P(ComPortWait, ReturnsNothingAtTheDeadline) {
    serial_.Purge(port_, kPurgeReceive | kPurgeTransmit);
    auto [answered, tookMs] = Wait(300);
    EXPECT_EQ(answered, 0);
    EXPECT_GE(tookMs, 299) << "the deadline is whole milliseconds of the serial clock";
    EXPECT_LT(tookMs, 5000);
    auto [late, lateMs] = Wait(-1);
    EXPECT_EQ(late, 0) << "a deadline that has passed answers at once";
    EXPECT_LT(lateMs, 2000);
    EXPECT_EQ(Exchange("PING\r"), "PONG\r>") << "the port works on after a wait that found nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, ComPortWait,
                         ::testing::Values(WaitCase{"FirstByteRead", Win32Serial::SleepMode::kFirstByteRead, 0},
                                           WaitCase{"FirstByteReadAfterASpin", Win32Serial::SleepMode::kFirstByteRead, 300},
                                           WaitCase{"TimedSleeps", Win32Serial::SleepMode::kTimedSleeps, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// (Wine does not refuse a second open of a serial device; NotAPort checks the share mode on a file.)
TEST_F(ComPortLine, ReopensAfterTheCloseSequence) {
    serial_.Close(port_);
    port_ = serial_.Open(TestPort());
    ASSERT_NE(port_, nullptr) << "the close sequence released the port";
    ASSERT_TRUE(serial_.Configure(port_, LinkSettings(9600)));
    EXPECT_EQ(Exchange("PING\r"), "PONG\r>");
}

struct BaudCase {
    const char* name;
    std::uint32_t baudRate;
};
void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.name; }

class ComPortBaud : public ComPortLine, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(ComPortBaud, ConfiguresAndTalks) {
    ASSERT_TRUE(serial_.Configure(port_, LinkSettings(GetParam().baudRate)));
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(static_cast<HANDLE>(Win32Serial::NativeHandle(port_)), &dcb));
    EXPECT_EQ(dcb.BaudRate, GetParam().baudRate);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    // A pseudo-terminal has no modem lines, so wine cannot report DTR and RTS back.
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(Exchange("PING\r"), "PONG\r>");
}

INSTANTIATE_TEST_SUITE_P(Cases, ComPortBaud,
                         ::testing::Values(BaudCase{"Baud9600", 9600}, BaudCase{"Baud57600", 57600},
                                           BaudCase{"Baud115200", 115200}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rz740

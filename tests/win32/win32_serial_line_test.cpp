// The Win32 serial calls on a real COM port: serve_pty.py links a Linux
// pseudo-terminal into the wine prefix, names it in RZ740_TEST_COM and answers
// as a small scripted controller. Skipped when no port is provided.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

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
    ASSERT_TRUE(GetCommState(static_cast<HANDLE>(port_), &dcb));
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

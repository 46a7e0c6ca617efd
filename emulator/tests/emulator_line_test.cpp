// The emulator as the far end of a virtual serial port, reached through the
// library's own transport entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "emulator/emulator_line.h"
#include "scenario.h"
#include "support/virtual_fixture.h"
#include "transport/serial_link.h"
#include "transport/transport.h"

namespace rz740::emu::test {
namespace {

using rz740::test::SeedSerialPort;
using rz740::test::kMaker;
using rz740::test::kProduct;

// The fixture keeps its own handle on the line, so a test can drive the port through the transport
// calls and also reach into the controller, session and faults behind it.
class EmulatorLineTest : public rz740::test::VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        SeedSerialPort("COM5", "EMU00001");
        line = std::make_shared<EmulatorLine>(Quiet());
        vm.serial.Attach("COM5", line);
    }
    // The result is kept in id whatever it is: the port number, or an error code after a refused
    // open, so a test must open again before it uses id.
    int Open(int timeoutSeconds = 3) {
        id = PortOpen("EMU00001", kProduct, kMaker, 115200, timeoutSeconds);
        return id;
    }
    // One exchange; the reply, or "<status N>" when it failed.
    std::string Query(const char* command) {
        // Room for 255 reply bytes and the terminating zero, the limit that LongerThanTheBuffer
        // and ReplyOfExactly255BytesFits work against.
        char reply[256];
        // Filled with a visible byte so that a reply left without its terminating zero shows up as
        // trailing z's instead of passing by luck.
        std::memset(reply, 'z', sizeof reply);
        int status = PortQuery(id, command, reply, sizeof reply);
        return status == 0 ? std::string(reply) : "<status " + std::to_string(status) + ">";
    }
    std::shared_ptr<EmulatorLine> line;
    int id = -1;
};

TEST_F(EmulatorLineTest, AnswersTheLibrarysExchanges) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Query("IDN?\r"), "Quorvane,RZ740,EMU00001,1.0.0\r>");
    EXPECT_EQ(PortSend(id, "TSET1=250\r"), 0);
    EXPECT_EQ(PortSend(id, "CMAX1=1500\r"), 0);
    EXPECT_EQ(line->controller().channel(1).settings.targetTenths, 250);
    // CMAX1 is written in milliamperes and read back in amperes, hence 1500 and 1.500.
    EXPECT_EQ(Query("CMAX1?\r"), "1.500\r>");
    EXPECT_EQ(PortSend(id, "NOPE?\r"), ResultCode(PortResult::kUndefinedCommand));
    EXPECT_EQ(line->session().answers().back().command, "NOPE?");
    EXPECT_EQ(PortClose(id), 0);
}

TEST_F(EmulatorLineTest, ModelRunsOnThePortsClock) {
    line->controller().SetSpeed(1000);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(PortSend(id, "EN1=1\r"), 0);
    ASSERT_EQ(PortSend(id, "TSET1=400\r"), 0);
    // The manual clock ticks 1 ms at every poll; 600 polls of a silent reply are ten model minutes.
    vm.serial.tickMs = 1;
    // 600 ms stays below the 3 s time-out, so the ST? exchange merely spends clock time; at speed
    // 1000 it gives the channel 600 model seconds to settle at 40 degrees.
    line->Inject(Fault::Delay(600));
    Query("ST?\r");
    EXPECT_EQ(Query("TACT1?\r"), "40.00\r>");
    EXPECT_EQ(PortClose(id), 0);
}

// ---- faults through the transport ---------------------------------------------------

struct LineFaultCase {
    const char* name;
    Fault fault;
    const char* command;
    const char* result; // the reply, or "<status N>"
};

// gtest would otherwise print the parameter of a failing case as raw bytes.
void PrintTo(const LineFaultCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface is used because the fixture is already a gtest Test; TestWithParam would
// bring in that base a second time.
class LineFaults : public EmulatorLineTest, public ::testing::WithParamInterface<LineFaultCase> {};

TEST_P(LineFaults, GiveTheTransportsResultAndLeaveThePortUsable) {
    const LineFaultCase& k = GetParam();
    // One second lies between the 500 ms delay, which must still be answered, and a silent line,
    // which must time out.
    ASSERT_EQ(Open(1), 0);
    line->Inject(k.fault);
    EXPECT_EQ(Query(k.command), k.result);
    // Unlike the reply faults, an unplug lasts until a plug; the port opened above then works
    // again under the same id.
    if (k.fault.kind == FaultKind::Unplug) line->Inject(Fault::Plug());
    EXPECT_EQ(Query("KB?\r"), "1\r>"); // the next exchange is clean
    EXPECT_EQ(PortClose(id), 0);
}

// These strings stand before the table because it keeps c_str() pointers into them, and objects in
// one source are initialised in the order of their definition.
const std::string kStatusUndefined = "<status " + std::to_string(ResultCode(PortResult::kUndefinedCommand)) + ">";
const std::string kStatusTimedOut = "<status " + std::to_string(ResultCode(PortResult::kTimedOut)) + ">";
const std::string kStatusReadFailed = "<status " + std::to_string(ResultCode(PortResult::kReadFailed)) + ">";
const std::string kStatusTooLong = "<status " + std::to_string(ResultCode(PortResult::kReplyTooLong)) + ">";

// Garbage is part of the reply and comes through to the caller, while stale bytes are waiting
// before the command is written and do not show in the result. Either prompt, '>' or '<', ends a
// reply.
const LineFaultCase kLineFaultCases[] = {
    {"Silent", Fault::Silent(), "TSET1?\r", kStatusTimedOut.c_str()},
    {"DelayWithinTheTimeOut", Fault::Delay(500), "TSET1?\r", "25.0\r>"},
    {"Split", Fault::Split(3, 40), "TSET1?\r", "25.0\r>"},
    {"OtherPrompt", Fault::Prompt('<'), "TSET1?\r", "25.0\r<"},
    {"Undefined", Fault::Undefined(), "TSET1?\r", kStatusUndefined.c_str()},
    {"LongerThanTheBuffer", Fault::Long(300), "TSET1?\r", kStatusTooLong.c_str()},
    {"Garbage", Fault::Garbage("XYZ"), "TSET1?\r", "XYZ25.0\r>"},
    {"StaleBytesArePurged", Fault::Stale("junk>"), "TSET1?\r", "25.0\r>"},
    {"Unplugged", Fault::Unplug(), "TSET1?\r", kStatusReadFailed.c_str()},
};

// gtest takes only letters, digits and underscores in these names and needs them to differ, so the
// names in the table must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, LineFaults, ::testing::ValuesIn(kLineFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatorLineTest, ReplyOfExactly255BytesFits) {
    ASSERT_EQ(Open(), 0);
    // The filler goes in before the line end: "1", 252 '#' and "\r>" make 255 bytes.
    line->Inject(Fault::Long(255));
    std::string reply = Query("KB?\r");
    EXPECT_EQ(reply.size(), 255u);
    EXPECT_EQ(reply.substr(0, 2), "1#");
    EXPECT_EQ(PortClose(id), 0);
}

TEST_F(EmulatorLineTest, UnpluggedLineRefusesOpens) {
    line->Inject(Fault::Unplug());
    EXPECT_EQ(Open(), ResultCode(PortResult::kOpenFailed));
    line->Inject(Fault::Plug());
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(PortClose(id), 0);
}

TEST_F(EmulatorLineTest, CloseDropsRepliesStillUnderWay) {
    ASSERT_EQ(Open(1), 0);
    // Five seconds is well past the one-second time-out, so the reply is still under way when the
    // port closes.
    line->Inject(Fault::Delay(5000));
    EXPECT_EQ(Query("TSET1?\r"), kStatusTimedOut);
    EXPECT_EQ(PortClose(id), 0);
    ASSERT_EQ(Open(1), 0);
    EXPECT_EQ(Query("KB?\r"), "1\r>"); // not the late "25.0"
    EXPECT_EQ(PortClose(id), 0);
}

TEST_F(EmulatorLineTest, StateOutlivesClosingThePort) {
    ASSERT_EQ(Open(), 0);
    // Targets are written in tenths of a degree, so -33 reads back as -3.3.
    ASSERT_EQ(PortSend(id, "TSET2=-33\r"), 0);
    ASSERT_EQ(PortClose(id), 0);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Query("TSET2?\r"), "-3.3\r>");
    EXPECT_EQ(PortClose(id), 0);
}

} // namespace
} // namespace rz740::emu::test

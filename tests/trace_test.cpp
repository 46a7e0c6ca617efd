// The trace that RZ740_TRACE turns on, on the virtual machine's environment
// and sinks: its lines per exchange, refresh and failed open, and nothing
// at all without the variable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RZ740COMMANDLIB_win32.h"
#include "support/virtual_fixture.h"
#include "trace/trace.h"

namespace rz740::test {
namespace {

class TraceTest : public VirtualMachineTest {
protected:
    // Only plugs the device into the machine. The library does not know it until ListNow has run,
    // so each test lists before it opens.
    std::shared_ptr<ScriptedLine> Controller(const std::string& serial, const std::string& com) {
        auto line = std::make_shared<ScriptedLine>();
        vm.AddUsbSerialDevice({0xabcd, 0xef12, kMaker, kProduct, serial, com}, line);
        return line;
    }
    int ListNow() {
        char listing[1024];
        return List(listing, sizeof listing);
    }
    // Looks the sink up with find, because operator[] would create an empty entry and make an
    // unused sink look written to.
    std::string Written(const std::string& sink) {
        auto found = vm.trace.written.find(sink);
        return found == vm.trace.written.end() ? std::string() : found->second;
    }
};

TEST_F(TraceTest, WithoutTheVariableNothingIsOpenedOrWritten) {
    auto line = Controller("AB12CD34", "COM5");
    ASSERT_EQ(ListNow(), 1);
    ASSERT_EQ(Open("AB12CD34", 115200, 1), 0);
    // The reply is queued before the call, since GetBrightness writes its command and waits for
    // the answer within the one call.
    line->Reply("50\r>");
    int value = 0;
    EXPECT_EQ(GetBrightness(0, &value), 0);
    EXPECT_FALSE(TraceOn());
    EXPECT_TRUE(vm.trace.sinkNames.empty());
    EXPECT_TRUE(vm.trace.written.empty());
}

TEST_F(TraceTest, StderrGetsALinePerRefreshAndExchangeWithTheReplyEscaped) {
    // Set before the first library call of the test: SetUp has reset the trace, and the next call
    // reads the variable again.
    vm.trace.variables[kTraceVariable] = "stderr";
    auto line = Controller("AB12CD34", "COM5");
    ASSERT_EQ(ListNow(), 1);
    ASSERT_EQ(Open("AB12CD34", 115200, 1), 0);
    line->Reply("RZ740 \"x\"\\\x01\r>");
    char id[256];
    ASSERT_EQ(GetId(0, id), 0);
    line->Reply("CMD_NOT_DEFINED\r>");
    int value = 0;
    // The export reports only -1, while the trace line keeps the transport's own status, 234.
    EXPECT_EQ(GetBrightness(0, &value), -1);
    const std::string text = Written("stderr");
    EXPECT_NE(text.find("rz740: refresh found=1 added=1 removed=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("rz740: exchange port=COM5 command=\"IDN?\\r\" reply=\"RZ740 \\\"x\\\"\\\\\\x01\\r>\" "
                        "status=0 time="),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("reply=\"CMD_NOT_DEFINED\\r>\" status=234 time="), std::string::npos) << text;
}

TEST_F(TraceTest, APathGetsTheLinesAndAFailedOpenSaysWhy) {
    vm.trace.variables[kTraceVariable] = "/tmp/rz740.trace";
    Controller("AB12CD34", "COM5");
    ASSERT_EQ(ListNow(), 1);
    // Opens the port on the machine directly, past the library, so that the library's Open finds
    // it taken and logs the access error.
    SerialPortHandle otherProgram = vm.serial.Open("COM5");
    ASSERT_NE(otherProgram, nullptr);
    EXPECT_EQ(Open("AB12CD34", 115200, 1), -1);
    // Given back here because TearDown expects no open handle on the machine.
    vm.serial.Close(otherProgram);
    // With both the port nodes and the hub ports gone, the next List finds nothing and drops the
    // one known device, hence removed=1.
    vm.portNodes.clear();
    vm.hubs[0].ports.clear();
    EXPECT_EQ(ListNow(), 0);
    const std::string text = Written("/tmp/rz740.trace");
    EXPECT_NE(text.find("rz740: open port=COM5 failed: ERROR_ACCESS_DENIED (5)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("rz740: refresh found=0 added=0 removed=1\n"), std::string::npos) << text;
    EXPECT_TRUE(Written("stderr").empty());
}

TEST_F(TraceTest, APortThatListLeavesOutIsNamedWithWhy) {
    vm.trace.variables[kTraceVariable] = "stderr";
    Controller("AB12CD34", "COM5");
    vm.AddUsbSerialDevice({0x0403, 0x6001, "FTDI", "FT232R USB UART", "A9XK2L1Q", "COM7"}, std::make_shared<ScriptedLine>());
    vm.AddBuiltInPort("COM1");
    // Three ports exist, but only the one on COM5 has RZ740 in its product text, so the count is 1
    // and the other two are named in the trace.
    ASSERT_EQ(ListNow(), 1);
    const std::string text = Written("stderr");
    EXPECT_NE(text.find("rz740: not listed port=COM7 usb=0403:6001 product=\"FT232R USB UART\" manufacturer=\"FTDI\": "
                        "no \"rz740\" in its texts, so it is no controller\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("rz740: not listed port=COM1 usb=none: no \"rz740\" in its texts"), std::string::npos) << text;
    EXPECT_EQ(text.find("not listed port=COM5"), std::string::npos) << text;
}

struct EscapeCase {
    const char* name;
    std::string text;
    // Counts characters of the input, not of the escaped text. Ten x with a limit of 4 give four x
    // and then "...(+6 bytes)".
    std::size_t limit;
    std::string escaped;
};
// PrintToStringParamName builds the test name from this output, so it has to be letters and digits
// only and differ from case to case.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class TraceEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TraceEscape, KeepsEachLineOneLineOfPrintableText) {
    EXPECT_EQ(EscapeForTrace(GetParam().text, GetParam().limit), GetParam().escaped);
}

// The control byte case passes its length, 4, because the text starts with a NUL and would
// otherwise be taken as empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, TraceEscape,
    ::testing::Values(EscapeCase{"Printable", "TACT1?", 512, "TACT1?"},
                      EscapeCase{"LineEnds", "a\r\n\tb", 512, "a\\r\\n\\tb"},
                      EscapeCase{"QuoteAndBackslash", "\"\\", 512, "\\\"\\\\"},
                      EscapeCase{"ControlAndHighBytes", std::string("\0\x1b\x7f\xff", 4), 512, "\\x00\\x1b\\x7f\\xff"},
                      EscapeCase{"CutAtTheLimit", std::string(10, 'x'), 4, "xxxx...(+6 bytes)"}),
    ::testing::PrintToStringParamName());

} // namespace
} // namespace rz740::test

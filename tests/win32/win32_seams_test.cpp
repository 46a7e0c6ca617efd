// The Win32 seams under wine: text conversion, the serial calls on handles
// that are not ports, the enumeration sets, the diagnostic line, and (when
// serve_pty.py provides a COM port in RZ740_TEST_COM) the serial link on a
// real Win32 COM port.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/win32/win32_platform.h"
#include "transport/serial_link.h"

namespace rz740 {
namespace {

// ---- Text ------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::u16string input;
    std::string expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class Win32TextConversion : public ::testing::TestWithParam<TextCase> {};

TEST_P(Win32TextConversion, GivesTheAnsiText) {
    Win32Text text;
    EXPECT_EQ(text.ToAnsi(GetParam().input), GetParam().expected);
}

// The two cases with an embedded NUL pass the length as well, because a string built from the
// literal alone would already end at the NUL and the conversion would never see the rest:
// u"AB\0CD" with 5 keeps all five units, of which only "AB" may come back.
INSTANTIATE_TEST_SUITE_P(
    Cases, Win32TextConversion,
    ::testing::Values(TextCase{"Empty", u"", ""}, TextCase{"Ascii", u"USB Serial Port (COM5)", "USB Serial Port (COM5)"},
                      TextCase{"StopsAtTheFirstNul", std::u16string(u"AB\0CD", 5), "AB"},
                      TextCase{"LeadingNul", std::u16string(u"\0CD", 3), ""},
                      TextCase{"LongText", std::u16string(300, u'x'), std::string(300, 'x')},
                      TextCase{"Separators", u"Acme, Inc. & Co", "Acme, Inc. & Co"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Serial calls on handles that are no serial port ---------------------

// A scratch file: CreateFileA opens it, but it is no COM port.
class NotAPort : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
        // With 0 as the unique number, GetTempFileNameA picks a free name and also creates the
        // empty file, so the tests find an existing file to open.
        ASSERT_NE(GetTempFileNameA(dir, "rz7", 0, path_), 0u);
    }
    // Runs after the test body, which must have closed its handles by then: Windows does not
    // delete a file that is still open without delete sharing.
    void TearDown() override { DeleteFileA(path_); }
    char path_[MAX_PATH] = {};
    Win32Serial serial_;
};

TEST_F(NotAPort, OpensButRefusesTheLineSettings) {
    SerialPortHandle handle = serial_.Open(path_);
    ASSERT_NE(handle, nullptr);
    // A disk file has no line settings to change, so the open succeeds and the first serial call
    // is what tells it from a port.
    EXPECT_FALSE(serial_.Configure(handle, LinkSettings(9600)));
    EXPECT_EQ(serial_.Waiting(handle), -1) << "ClearCommError fails on a file";
    serial_.CloseHandleOnly(handle);
}

TEST_F(NotAPort, IsOpenedExclusively) {
    SerialPortHandle first = serial_.Open(path_);
    ASSERT_NE(first, nullptr);
    // The first handle has to be open still at this point; closing it earlier would let this open
    // succeed.
    EXPECT_EQ(serial_.Open(path_), nullptr) << "share mode 0: a second open fails";
    serial_.CloseHandleOnly(first);
    SerialPortHandle again = serial_.Open(path_);
    EXPECT_NE(again, nullptr) << "the close released the file";
    if (again) serial_.CloseHandleOnly(again);
}

struct MissingPortCase {
    const char* name;
    const char* path;
};
void PrintTo(const MissingPortCase& c, std::ostream* os) { *os << c.name; }

class Win32SerialMissingPort : public ::testing::TestWithParam<MissingPortCase> {};

TEST_P(Win32SerialMissingPort, OpenGivesNull) {
    Win32Serial serial;
    EXPECT_EQ(serial.Open(GetParam().path), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32SerialMissingPort,
                         ::testing::Values(MissingPortCase{"BareName", "COM9"},
                                           MissingPortCase{"DeviceNamespace", "\\\\.\\COM199"},
                                           MissingPortCase{"Empty", ""},
                                           MissingPortCase{"NoSuchFile", "C:\\no\\such\\port"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Win32SerialClock, IsMonotonicMilliseconds) {
    Win32Serial serial;
    std::int64_t first = serial.NowMilliseconds();
    Sleep(50);
    std::int64_t second = serial.NowMilliseconds();
    // The lower bound is 10 ms below the sleep to allow for a coarse clock tick; the upper one
    // only has to hold on a loaded machine.
    EXPECT_GE(second - first, 40);
    EXPECT_LT(second - first, 5000);
}

// ---- Enumeration sets ------------------------------------------------------

TEST(Win32PortDevicesUnderWine, WalksThePresentPortsAndReleasesTheSet) {
    Win32PortDevices ports;
    PortDeviceApi::DeviceSet set = ports.OpenPresentPorts();
    ASSERT_NE(set, nullptr) << "the ports class set can be obtained";
    // Has to come before the ParentId calls in the loop, which depend on the lookup loaded here.
    EXPECT_TRUE(ports.LoadParentLookup()) << "setupapi.dll has SetupDiGetDevicePropertyW";
    std::uint32_t index = 0;
    // The cap of 256 ends the walk even if DeviceAt never answers false; the check after the loop
    // then fails, since index has reached 256.
    for (; index < 256 && ports.DeviceAt(set, index); ++index) {
        // Fresh strings for each device, so nothing left from the previous one can pass for this
        // one's answer.
        std::u16string id, parent, name;
        EXPECT_TRUE(ports.InstanceId(set, index, id));
        EXPECT_FALSE(id.empty());
        // A port without a parent is accepted, but the output must then be empty.
        if (!ports.ParentId(set, index, parent)) {
            EXPECT_TRUE(parent.empty());
        }
        ports.FriendlyName(set, index, name);
    }
    EXPECT_LT(index, 256u);
    // The loop left index one past the last device. The preset text shows that a failed InstanceId
    // does not touch its output, whereas a failed ParentId, checked below, clears it.
    std::u16string id = u"unchanged";
    EXPECT_FALSE(ports.InstanceId(set, index, id)) << "no device past the last";
    EXPECT_EQ(id, u"unchanged");
    ports.Close(set);
    std::u16string parent = u"x";
    EXPECT_FALSE(ports.ParentId(set, 0, parent)) << "Close unloaded the parent lookup";
    EXPECT_TRUE(parent.empty());
}

TEST(Win32HidUnderWine, ExaminesInterfacesWithoutKeepingThemOpen) {
    Win32Hid hid;
    HidApi::InterfaceSet set = hid.OpenInterfaces();
    ASSERT_NE(set, nullptr);
    for (std::uint32_t index = 0; index < 64; ++index) {
        std::u16string path;
        Guid setupClass{};
        // A failed lookup skips to the next index and does not end the loop, so all 64 indices are
        // tried however few interfaces exist.
        if (!hid.InterfaceDetail(set, index, path, setupClass)) continue;
        EXPECT_FALSE(path.empty());
        HidDeviceHandle device = hid.OpenDevice(path);
        // An interface that cannot be opened is no failure; only an opened device is read, and it
        // is closed before the next one.
        if (!device) continue;
        std::u16string text;
        hid.ReadString(device, HidString::Product, text);
        hid.CloseDevice(device);
    }
    hid.CloseInterfaces(set);
}

TEST(Win32UsbUnderWine, TheControllerEnumerationEndsPastTheLast) {
    Win32Usb usb;
    UsbApi::ControllerSet set = usb.OpenHostControllers();
    ASSERT_NE(set, nullptr);
    unsigned long osError = 0;
    std::uint32_t index = 0;
    // Assigned before the index limit is tested, so it holds the last answer when the loop ends:
    // with no controller that is the answer for index 0, and with more than 64 it is still kFound
    // and the check below fails.
    ControllerLookup step;
    while ((step = usb.HostControllerAt(set, index, osError)) == ControllerLookup::kFound && index < 64) ++index;
    EXPECT_EQ(step, ControllerLookup::kPastTheLast);
    EXPECT_EQ(osError, 0u) << "left alone unless the enumeration failed";
    std::u16string path = u"unchanged";
    EXPECT_FALSE(usb.HostControllerPath(set, index, path));
    usb.CloseHostControllers(set);
}

TEST(Win32UsbUnderWine, OpeningAMissingHubFails) {
    Win32Usb usb;
    EXPECT_EQ(usb.OpenDevice(u"\\\\.\\NoSuchRootHub"), nullptr);
}

// ---- The diagnostic line ---------------------------------------------------

// Captures what a call prints to the C run-time's standard output.
template <typename Call>
std::string CapturedStdout(Call call) {
    // Empties the buffer first, or text printed before the call would end up in the capture file.
    std::fflush(stdout);
    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "out", 0, path);
    // Keeps a second descriptor for the real standard output, needed to put it back after the
    // call.
    int saved = _dup(_fileno(stdout));
    // No _O_CREAT is needed, as GetTempFileNameA has created the file. _O_BINARY keeps "\n" from
    // being written as "\r\n".
    int file = _open(path, _O_WRONLY | _O_TRUNC | _O_BINARY);
    _dup2(file, _fileno(stdout));
    // Standard output now has its own duplicate, so this descriptor can go; the restore below then
    // closes the last one on the file.
    _close(file);
    call();
    // Must precede the restore: what the call printed may still sit in the buffer and would
    // otherwise go to the real output.
    std::fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed explicitly because the stream would otherwise hold the file open during the delete.
    in.close();
    DeleteFileA(path);
    return text;
}

struct ReportCase {
    const char* name;
    unsigned long code;
    std::string expected; // captured in binary mode: the bytes that printf formats
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class Win32UsbReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Win32UsbReport, PrintsTheOneLine) {
    Win32Usb usb;
    EXPECT_EQ(CapturedStdout([&] { usb.ReportEnumerationError(GetParam().code); }), GetParam().expected);
}

// The code arrives unsigned but is printed as a signed 32-bit number, so 0xFFFFFFFF reads -1. The
// space before the line end is part of the expected text.
INSTANTIATE_TEST_SUITE_P(Cases, Win32UsbReport,
                         ::testing::Values(ReportCase{"AccessDenied", 5, "error_code = 5 \n"},
                                           ReportCase{"InvalidData", 13, "error_code = 13 \n"},
                                           ReportCase{"AllBitsSetAsSigned", 0xFFFFFFFFul, "error_code = -1 \n"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rz740

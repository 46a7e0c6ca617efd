// The device control block the serial link writes, built from what a driver
// may hold: a port that another program left in handshake mode, a block
// that GetCommState could not read. Runs natively and in the Windows build.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/line_control.h"
#include "transport/serial_link.h"

namespace rz740::win32::test {
namespace {

// The input queue size handed to BuildLineControl; the two limits it returns must together fit
// into this.
constexpr std::uint32_t kQueue = 4096;

// Every member set as a terminal program in hardware and software handshake would leave it.
LineControl HandshakeLeftOn() {
    // Values such as 300 baud against the expected 115200, or 7 data bits against 8, are chosen to
    // differ from the link's own, so that a member copied through from the driver makes the
    // parameterised test fail.
    LineControl l;
    l.baudRate = 300;
    l.fParity = true;
    l.fOutxCtsFlow = l.fOutxDsrFlow = l.fDsrSensitivity = l.fOutX = l.fInX = true;
    l.fErrorChar = l.fNull = l.fAbortOnError = l.fTXContinueOnXoff = true;
    l.fDtrControl = DtrControl::kHandshake;
    l.fRtsControl = RtsControl::kHandshake;
    // Together 120000, far beyond kQueue, so limits taken over unchanged fail the sum check.
    l.xonLim = l.xoffLim = 60000;
    l.byteSize = 7;
    l.parity = Parity::kEven;
    l.stopBits = StopBits::kTwo;
    // SetCommState refuses a block whose XON and XOFF characters are equal, so the builder has to
    // replace these.
    l.xonChar = l.xoffChar = 0;
    return l;
}

struct DriverCase {
    const char* name;
    std::optional<LineControl> driver;
    // What the link asks for, not what the driver held; of the members checked, fInX alone follows
    // it.
    bool xonXoffInput;
};
// PrintToStringParamName builds the test names from this text, so a name must be unique in the
// suite and hold only letters, digits or underscores.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class LineControlFrom : public ::testing::TestWithParam<DriverCase> {};

TEST_P(LineControlFrom, TheLinkSettingsAndNoHandshakeWhateverTheDriverHeld) {
    SerialSettings settings = LinkSettings(115200);
    settings.xonXoffInput = GetParam().xonXoffInput;
    LineControl l = BuildLineControl(GetParam().driver, settings, kQueue);
    EXPECT_EQ(l.baudRate, 115200u);
    EXPECT_EQ(l.byteSize, 8);
    EXPECT_EQ(l.parity, Parity::kNone);
    EXPECT_EQ(l.stopBits, StopBits::kOne);
    EXPECT_TRUE(l.fBinary);
    EXPECT_FALSE(l.fParity);
    EXPECT_FALSE(l.fOutxCtsFlow);
    EXPECT_FALSE(l.fOutxDsrFlow);
    EXPECT_FALSE(l.fDsrSensitivity);
    EXPECT_FALSE(l.fOutX);
    EXPECT_EQ(l.fInX, GetParam().xonXoffInput);
    EXPECT_FALSE(l.fErrorChar);
    EXPECT_FALSE(l.fNull);
    EXPECT_FALSE(l.fAbortOnError);
    EXPECT_EQ(l.fDtrControl, DtrControl::kEnable);
    EXPECT_EQ(l.fRtsControl, RtsControl::kDisable);
    EXPECT_EQ(l.xonChar, kXon);
    EXPECT_EQ(l.xoffChar, kXoff);
    EXPECT_NE(l.xonChar, l.xoffChar);
    EXPECT_GT(l.xonLim, 0);
    EXPECT_GT(l.xoffLim, 0);
    // Checked as a sum, because two limits that each fit could still exceed the queue together.
    EXPECT_LE(l.xonLim + l.xoffLim, kQueue) << "limits within the input queue";
}

INSTANTIATE_TEST_SUITE_P(Drivers, LineControlFrom,
                         ::testing::Values(DriverCase{"HandshakeLeftOn", HandshakeLeftOn(), false},
                                           DriverCase{"HandshakeLeftOnInputXonXoff", HandshakeLeftOn(), true},
                                           DriverCase{"GetCommStateFailed", std::nullopt, false},
                                           DriverCase{"GetCommStateFailedInputXonXoff", std::nullopt, true}),
                         ::testing::PrintToStringParamName());

TEST(LineControlKeeps, WhatTheLinkDoesNotDecide) {
    LineControl l = BuildLineControl(HandshakeLeftOn(), LinkSettings(9600), kQueue);
    // This flag passes from the driver's block to the result; without a block it is false.
    EXPECT_TRUE(l.fTXContinueOnXoff);
    EXPECT_FALSE(BuildLineControl(std::nullopt, LinkSettings(9600), kQueue).fTXContinueOnXoff);
}

TEST(LineControlLimits, StayWithinASmallOrHugeQueue) {
    EXPECT_LE(BuildLineControl(std::nullopt, LinkSettings(9600), 16).xonLim, 4);
    // The DCB holds this limit in 16 bits, so a huge queue has to end at the largest value that
    // fits.
    EXPECT_EQ(BuildLineControl(std::nullopt, LinkSettings(9600), 0xFFFFFFFFu).xoffLim, 0xFFFF);
}

} // namespace
} // namespace rz740::win32::test

// The spin that a port's recent waits advise: long enough to catch a fast
// peer's usual reply, none for a slow peer, and following a peer that
// changes; and the serial link asking it per port.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <ostream>
#include <vector>

#include "platform/wait_policy.h"
#include "support/virtual_fixture.h"
#include "transport/transport.h"

namespace rz740::test {
namespace {

constexpr std::int64_t kNothing = -1; // a wait that reached its deadline

struct SpinCase {
    const char* name;
    std::vector<std::int64_t> waits; // oldest first, in microseconds; kNothing for an empty wait
    std::uint32_t spin;
};
void PrintTo(const SpinCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::int64_t> Times(std::size_t n, std::int64_t us) { return std::vector<std::int64_t>(n, us); }

std::vector<std::int64_t> Then(std::vector<std::int64_t> first, const std::vector<std::int64_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class WaitPolicy : public ::testing::TestWithParam<SpinCase> {};

TEST_P(WaitPolicy, SpinsForAFastPortAndSleepsAtOnceForASlowOne) {
    WaitHistory history;
    for (std::int64_t us : GetParam().waits) {
        if (us == kNothing) history.RecordNothing();
        else history.Record(us);
    }
    EXPECT_EQ(history.SpinMicroseconds(), GetParam().spin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitPolicy,
    ::testing::Values(
        SpinCase{"NoWaitsYet", {}, WaitHistory::kFirstSpinMicroseconds},
        SpinCase{"OneFastWait", {100}, 350},
        SpinCase{"FastPeer", Times(8, 100), 350},                           // 3 x 100 + 50
        SpinCase{"ImmediatePeer", Times(8, 0), WaitHistory::kMarginMicroseconds},
        SpinCase{"BelowZeroCountsAsZero", Times(8, -5), WaitHistory::kMarginMicroseconds},
        SpinCase{"AtTheCeiling", Times(8, 250), WaitHistory::kLongestSpinMicroseconds},
        SpinCase{"JustAboveTheCeiling", Times(8, 251), 0},
        SpinCase{"LongestSpin", Then(Times(2, 0), Times(6, 200)), WaitHistory::kLongestSpinMicroseconds},
        SpinCase{"OneMillisecondPeer", Times(8, 1000), 0},
        SpinCase{"TenMillisecondPeer", Times(8, 10000), 0},
        SpinCase{"HugeWaitSaturates", Times(8, INT64_MAX), 0},
        // A quarter of late replies (a loaded machine) keep the spin; more do not.
        SpinCase{"TwoOutliersOfEight", Then(Times(6, 100), {5000, 5000}), 350},
        SpinCase{"ThreeOutliersOfEight", Then(Times(5, 100), {5000, 5000, 5000}), 0},
        SpinCase{"OutliersFirstThenFast", Then({5000, 5000}, Times(6, 100)), 350},
        // Only the last eight waits count: a peer that changes is followed.
        SpinCase{"SlowThenFast", Then(Times(8, 1000), Times(8, 100)), 350},
        SpinCase{"FastThenSlow", Then(Times(8, 100), Times(8, 1000)), 0},
        SpinCase{"FastThenSlowHalfway", Then(Times(8, 100), Times(3, 1000)), 0},
        SpinCase{"SilentPeer", Times(8, kNothing), 0},
        SpinCase{"OneTimeOutAmongFastWaits", Then(Times(7, 100), {kNothing}), 350}),
    ::testing::PrintToStringParamName());

// The virtual ports, noting the spin that each wait was given, per port.
class SpinRecorder : public VirtualSerial {
public:
    long WaitReadable(SerialPortHandle port, std::int64_t deadlineMs, std::uint32_t spinMicroseconds) override {
        spins[port].push_back(spinMicroseconds);
        return VirtualSerial::WaitReadable(port, deadlineMs, spinMicroseconds);
    }
    std::map<SerialPortHandle, std::vector<std::uint32_t>> spins;
};

// On the manual clock a controller that answers 5 ms after each command is a
// slow one: its port's first wait spins as a new port's does, the later ones
// not at all, each port by its own history, which a new open starts afresh.
class LinkWaits : public VirtualMachineTest {
protected:
    std::int32_t Open(const std::string& port, const std::string& serial) {
        SeedSerialPort(port, serial);
        auto line = std::make_shared<ScriptedLine>();
        lines.push_back(line);
        recorder.Attach(port, line);
        return PortOpen(serial.c_str(), kProduct, kMaker, 115200, 3);
    }
    bool Query(std::int32_t id) {
        lines[static_cast<std::size_t>(id)]->Reply({Chunk{5, "25.3\r>"}});
        char reply[64];
        return PortQuery(id, "TACT1?\r", reply, sizeof reply) == 0;
    }
    std::vector<std::uint32_t> SpinsOf(std::int32_t id) {
        return recorder.spins[DeviceTable()[FindById(id).value()]->CurrentLink()->handle];
    }

    SpinRecorder recorder;
    std::vector<std::shared_ptr<ScriptedLine>> lines;
};

TEST_F(LinkWaits, EachPortSpinsByItsOwnRecentReplies) {
    vm.platform().serial = &recorder;
    std::int32_t a = Open("COM5", "SN0005"), b = Open("COM6", "SN0006");
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Query(a));
    ASSERT_TRUE(Query(b));
    const std::uint32_t first = WaitHistory::kFirstSpinMicroseconds;
    EXPECT_EQ(SpinsOf(a), (std::vector<std::uint32_t>{first, 0, 0}));
    EXPECT_EQ(SpinsOf(b), (std::vector<std::uint32_t>{first}));
    ASSERT_EQ(PortClose(a), 0);
    recorder.spins.clear();
    ASSERT_EQ(PortOpen("SN0005", kProduct, kMaker, 115200, 3), a);
    ASSERT_TRUE(Query(a));
    EXPECT_EQ(SpinsOf(a), (std::vector<std::uint32_t>{first})) << "a new open starts a new history";
}

} // namespace
} // namespace rz740::test

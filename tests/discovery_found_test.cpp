// Discovery on a platform that lists its devices directly: found serial ports
// and HID interfaces become records with the shared listing, merge and filter.
#include <gtest/gtest.h>

#include "discovery/found_devices.h"
#include "discovery/refresh.h"
#include "support/discovery_fixture.h"

namespace rz740::test {
namespace {

// Feeds discovery from a scan held in memory and checks the records and the listing that come out.
// FakeScan hands back the vectors and failure flags a test has set, and FoundDevicesTest installs
// it in the virtual machine's platform after the base set-up. Each test fills the scan first and
// then runs a listing, a refresh or the HID step alone.
class FakeScan : public DeviceScanApi {
public:
    bool SerialPorts(std::vector<FoundSerialPort>& out) override {
        if (failPorts) return false;
        out = ports;
        return true;
    }
    bool HidInterfaces(std::vector<FoundHidInterface>& out) override {
        if (failHid) return false;
        out = hid;
        return true;
    }
    std::vector<FoundSerialPort> ports;
    std::vector<FoundHidInterface> hid;
    bool failPorts = false, failHid = false;
};

FoundIdentity Controller(const std::string& serial) {
    return {"1a2b", "3c4d", kMaker, kProduct, serial};
}

class FoundDevicesTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        vm.platform().scan = &scan;
        // The machine's own stages would find this port; a scanning platform never asks them.
        vm.AddBuiltInPort("COM1");
    }
    // The platform keeps only this object's address, so it has to live as long as the fixture can
    // run a refresh.
    FakeScan scan;
};

TEST_F(FoundDevicesTest, PortsAreListedByTheirNodeWithTheirUsbDevice) {
    scan.ports = {{"/dev/ttyACM0", true, Controller("AB12CD34")}, {"/dev/ttyS0", false, {}}};
    EXPECT_EQ(Listing(), "AB12CD34,1a2b&3c4d&" + std::string(kProduct) + "&" + kMaker +
                             "&/dev/ttyACM0&COM,/dev/ttyS0,&&&&/dev/ttyS0&COM");
    // COM1 missing from the listing is not proof enough; the call count shows that the machine's
    // own port stage was not even started.
    EXPECT_EQ(vm.calls["ports.OpenPresentPorts"], 0);
}

TEST_F(FoundDevicesTest, TextsAreSanitizedAndPathsThatDoNotFitArePassedOver) {
    // Comma and ampersand separate entries and fields in the listing, so each becomes '-' in these
    // texts: "S,1" is recorded as "S-1".
    FoundIdentity odd{"0403", "6001", "Acme, Inc. & Co", "A&B", "S,1"};
    // One port survives. The others have a path of 255 characters, an empty path and a path with a
    // comma.
    scan.ports = {{"/dev/ttyUSB0", true, odd},
                  {"/dev/" + std::string(250, 'x'), false, {}},
                  {"", false, {}},
                  {"/dev/a,b", false, {}}};
    RefreshDevices();
    EXPECT_EQ(SeenOf(DeviceTable()),
              (std::vector<Seen>{SerialSeen("/dev/ttyUSB0", "0403", "6001", "Acme- Inc. - Co", "A-B", "S-1")}));
}

TEST_F(FoundDevicesTest, AFailedPortScanRemovesThePortsAndKeepsTheHidDevices) {
    scan.ports = {{"/dev/ttyACM0", true, Controller("AB12CD34")}};
    scan.hid = {{"/dev/hidraw0", {"046d", "c077", "Logitech", "Mouse", ""}}};
    RefreshDevices();
    ASSERT_EQ(DeviceTable().size(), 2u);
    scan.failPorts = true;
    RefreshDevices();
    ASSERT_EQ(DeviceTable().size(), 1u);
    EXPECT_EQ(DeviceTable()[0]->kind(), HidDevice);
    EXPECT_EQ(DeviceTable()[0]->port(), "/dev/hidraw0");
    // The mouse was recorded second and keeps id 1, although it is now the first entry of the
    // table.
    EXPECT_EQ(DeviceTable()[0]->id(), 1);
}

TEST_F(FoundDevicesTest, AtMost64HidInterfacesAreRecorded) {
    for (int i = 0; i < 70; ++i) scan.hid.push_back({"/dev/hidraw" + std::to_string(i), {}});
    EXPECT_EQ(AddFoundHidDevices(), 64);
    scan.failHid = true;
    EXPECT_EQ(AddFoundHidDevices(), 0);
    // The HID step ran without the merge, so its records are still in the shared FreshTable and
    // are cleared by hand.
    FreshTable().clear();
}

} // namespace
} // namespace rz740::test

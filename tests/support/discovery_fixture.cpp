/*
 * Builds the comparable view of discovery that the tests assert on. Each SeenOf overload turns
 * records, tables or known devices into Seen values, which operator== compares field by field and
 * PrintTo spells out when an expectation fails. Walk and WalkAndEnumeratePorts clear the shared
 * FreshTable, run the real discovery steps on the virtual machine in order, and hand back what
 * those steps left or returned.
 */
#include "support/discovery_fixture.h"

#include <tuple>

#include "discovery/listing.h"
#include "discovery/serial_ports.h"
#include "discovery/usb_walk.h"
#include "util/fixed_text.h"

namespace rz740::test {

bool operator==(const Seen& a, const Seen& b) {
    return std::tie(a.kind, a.vendorId, a.productId, a.manufacturer, a.product, a.serialNumber, a.port) ==
           std::tie(b.kind, b.vendorId, b.productId, b.manufacturer, b.product, b.serialNumber, b.port);
}

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.kind << " " << s.vendorId << ":" << s.productId << " m=\"" << s.manufacturer << "\" p=\""
        << s.product << "\" s=\"" << s.serialNumber << "\" port=\"" << s.port << "\"}";
}

Seen SeenOf(const DeviceRecord& r) {
    return Seen{r.kind,
                std::string(FieldText(r.vendorId)),
                std::string(FieldText(r.productId)),
                std::string(FieldText(r.manufacturer)),
                std::string(FieldText(r.product)),
                std::string(FieldText(r.serialNumber)),
                std::string(FieldText(r.port))};
}

std::vector<Seen> SeenOf(const RecordTable& table) {
    std::vector<Seen> out;
    for (const DeviceRecord& r : table) out.push_back(SeenOf(r));
    return out;
}

std::vector<Seen> SeenOf(const DeviceList& table) {
    std::vector<Seen> out;
    for (const std::shared_ptr<Device>& d : table) {
        Seen seen = SeenOf(d->found());
        // found() gives the record as discovered, so its port is replaced by the one the device
        // reports now.
        seen.port = std::string(d->port());
        out.push_back(seen);
    }
    return out;
}

std::vector<std::int32_t> IdsOf(const DeviceList& table) {
    std::vector<std::int32_t> ids;
    for (const std::shared_ptr<Device>& d : table) ids.push_back(d->id());
    return ids;
}

Seen SerialSeen(const std::string& port, const std::string& vendorId, const std::string& productId,
                const std::string& manufacturer, const std::string& product, const std::string& serialNumber) {
    return Seen{SerialPort, vendorId, productId, manufacturer, product, serialNumber, port};
}

void DiscoveryTest::TearDown() {
    // Checked before the base TearDown, whose ResetLibraryState closes what is still open, so
    // calls made by that closing are not counted here.
    EXPECT_EQ(vm.badHandleCalls, 0) << "a seam was called with a handle that was not open";
    VirtualMachineTest::TearDown();
}

std::size_t DiscoveryTest::Root() {
    std::size_t hub = 0;
    // FindHub fills hub when it succeeds. The empty() test comes first because hostControllers[0]
    // must exist before its rootHub is read.
    if (vm.hostControllers.empty() || !vm.FindHub(vm.hostControllers[0].rootHub, hub)) hub = vm.AddHostController();
    return hub;
}

std::vector<Seen> DiscoveryTest::Walk() {
    FreshTable().clear();
    WalkUsbTree();
    return SeenOf(FreshTable());
}

int DiscoveryTest::WalkAndEnumeratePorts() {
    FreshTable().clear();
    WalkUsbTree();
    return EnumerateSerialPorts();
}

std::string DiscoveryTest::Listing(int size, std::int32_t filter, std::int32_t* count) {
    // A size of zero or less still gets one byte, so data() points at real storage while
    // BuildListing receives the size unchanged.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    std::int32_t n = BuildListing(buffer.data(), size, filter);
    if (count) *count = n;
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

} // namespace rz740::test

// Helpers for the discovery tests: a fixture that also checks the machine saw
// no call with a handle that was not open, and short summaries of records.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/virtual_fixture.h"

namespace rz740::test {

// The device fields of a record, for comparing tables in one expectation.
struct Seen {
    std::int32_t kind = UsbDevice;
    std::string vendorId, productId, manufacturer, product, serialNumber, port;
    friend bool operator==(const Seen& a, const Seen& b);
};
void PrintTo(const Seen& seen, std::ostream* os);

Seen SeenOf(const DeviceRecord& record);
std::vector<Seen> SeenOf(const RecordTable& table);
// A known device as it was found, with the serial number it reported and the port it is on now.
std::vector<Seen> SeenOf(const DeviceList& table);
std::vector<std::int32_t> IdsOf(const DeviceList& table);

// A record's identity for tables of cases: serial port, USB ids, strings.
Seen SerialSeen(const std::string& port, const std::string& vendorId = "", const std::string& productId = "",
                const std::string& manufacturer = "", const std::string& product = "",
                const std::string& serialNumber = "");

class DiscoveryTest : public VirtualMachineTest {
protected:
    void TearDown() override;

    // The first root hub, made on demand.
    std::size_t Root();
    // Runs the hub walk alone on an empty FreshTable; what it appended.
    std::vector<Seen> Walk();
    // Runs the hub walk and the serial port enumeration; its result.
    int WalkAndEnumeratePorts();
    // BuildListing into a zero-filled buffer of `size` bytes; the text.
    std::string Listing(int size = 4096, std::int32_t filter = SerialPort, std::int32_t* count = nullptr);
};

} // namespace rz740::test

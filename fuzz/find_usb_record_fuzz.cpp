// FindUsbRecord over an arbitrary FreshTable and an arbitrary instance ID:
// up to 8 records (kind UsbDevice or SerialPort, vendor id, product id and
// serial number texts from the input), then the ID as the rest of the input.
// Property: no crash or overrun, and the position that a plain scan gives:
// the first UsbDevice record with the ID's vendor and product id whose serial
// number is empty or equals the ID's serial part ignoring ASCII case; -1
// when none or when the ID names no ids. The table is not changed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "discovery/device_text.h"
#include "discovery/serial_ports.h"
#include "reference.h"
#include "devices/device_table.h"
#include "util/fixed_text.h"

using namespace rz740;
using fuzzref::Check;

namespace {

// ASCII letters folded to lower case, every other byte as it is.
std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The fields this target writes, compared member by member: a record is not
// trivially copyable (it shares its link mutex), so its padding is not copied.
bool SameRecord(const DeviceRecord& a, const DeviceRecord& b) {
    return a.kind == b.kind && std::memcmp(a.vendorId, b.vendorId, sizeof a.vendorId) == 0 &&
           std::memcmp(a.productId, b.productId, sizeof a.productId) == 0 &&
           std::memcmp(a.serialNumber, b.serialNumber, sizeof a.serialNumber) == 0;
}

int Reference(const std::string& id) {
    std::optional<InstanceKey> key = ParseInstanceKey(id); // its own target checks the key
    if (!key) return -1;
    const RecordTable& table = FreshTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const DeviceRecord& r = table[i];
        if (r.kind != UsbDevice) continue;
        std::string serial = r.serialNumber;
        if (r.vendorId == key->vendorId && r.productId == key->productId &&
            (serial.empty() || Folded(serial) == Folded(std::string(key->serialNumber))))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzref::Input in(data, size);
    RecordTable& table = FreshTable();
    table.clear();
    std::size_t records = in.Byte() % 9;
    for (std::size_t i = 0; i < records; ++i) {
        DeviceRecord r;
        r.kind = in.Byte() % 2 ? SerialPort : UsbDevice;
        CopyField(r.vendorId, in.Text(4));
        CopyField(r.productId, in.Text(4));
        CopyField(r.serialNumber, in.Text());
        table.push_back(r);
    }
    RecordTable before = table;
    std::string id = in.Rest();
    Check(FindUsbRecord(id) == Reference(id), "FindUsbRecord position");
    Check(std::equal(table.begin(), table.end(), before.begin(), before.end(), SameRecord),
          "FindUsbRecord leaves the table alone");
    return 0;
}

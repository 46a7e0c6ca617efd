#include "discovery/refresh.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include <utility>

#include "discovery/found_devices.h"
#include "discovery/hid_devices.h"
#include "discovery/serial_ports.h"
#include "discovery/usb_walk.h"
#include "platform/platform.h"
#include "trace/trace.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

// A record's identity as one text: its kind, then its product and serial
// number, or its port when it has no serial number. The parts are separated by
// NUL, which no field holds, so two identities are equal only field by field.
std::string IdentityKey(const DeviceRecord& r) {
    std::string_view serial = IdentitySerial(r);
    std::string key(reinterpret_cast<const char*>(&r.kind), sizeof r.kind);
    if (serial.empty()) {
        key += 'P';
        key += FieldText(r.port);
    } else {
        key += 'S';
        key += FieldText(r.product);
        key += '\0';
        key += serial;
    }
    return key;
}

bool HasSerialIdentity(const DeviceRecord& r) { return !IdentitySerial(r).empty(); }

// The devices of the FreshTable by identity, each with the ports it was found on, in order.
using FreshDevices = std::unordered_map<std::string, std::vector<std::string_view>>;

// A new DeviceTable entry for a fresh record: its device fields, closed, no id yet.
DeviceRecord NewEntry(const DeviceRecord& fresh) {
    DeviceRecord entry;
    entry.kind = fresh.kind;
    CopyField(entry.vendorId, FieldText(fresh.vendorId));
    CopyField(entry.productId, FieldText(fresh.productId));
    CopyField(entry.manufacturer, FieldText(fresh.manufacturer));
    CopyField(entry.product, FieldText(fresh.product));
    CopyField(entry.serialNumber, FieldText(fresh.serialNumber));
    CopyField(entry.port, FieldText(fresh.port));
    return entry;
}

// Appends the entry with the next id; once the ids are used up a device found stays unrecorded.
bool AppendWithNewId(const DeviceRecord& fresh) { return AppendRecord(NewEntry(fresh)).has_value(); }

// A known device with a serial number that is no longer on its port but on
// another follows it there. Its open link led to the old port, which no longer
// reaches the device (another device may be there now), so it is closed.
void FollowMovedDevices(const FreshDevices& fresh, const std::vector<std::string>& keys) {
    RecordTable& table = DeviceTable();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        DeviceRecord& entry = table[i];
        auto found = fresh.find(keys[i]);
        if (found == fresh.end() || !HasSerialIdentity(entry)) continue;
        const std::vector<std::string_view>& ports = found->second;
        if (std::find(ports.begin(), ports.end(), FieldText(entry.port)) != ports.end()) continue;
        ReleaseLink(entry);
        CopyField(entry.port, ports.front());
        if (entry.serialReplaced) CopyField(entry.serialNumber, ports.front()); // it was named by its old port
    }
}

// Removes, in one pass, the entries (of the first keys.size()) that the FreshTable no longer holds.
void RemoveVanished(const FreshDevices& fresh, const std::vector<std::string>& keys) {
    RecordTable& table = DeviceTable();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i < keys.size() && fresh.count(keys[i]) == 0) {
            ReleaseLink(table[i]);
            continue;
        }
        if (kept != i) table[kept] = table[i];
        ++kept;
    }
    table.resize(kept);
}

} // namespace

// The DeviceTable's size and the next id, read under the table lock.
std::pair<std::size_t, std::int32_t> TableShape() {
    TableLock lock;
    return {DeviceTable().size(), NextDeviceId()};
}

std::mutex& RefreshMutex() {
    static std::mutex mutex;
    return mutex;
}

void RefreshDevices() {
    std::lock_guard<std::mutex> refreshing(RefreshMutex()); // one refresh at a time: the FreshTable is shared
    FreshTable().clear();
    if (CurrentPlatform().scan) {
        AddFoundSerialPorts();
        AddFoundHidDevices();
    } else {
        WalkUsbTree();
        EnumerateSerialPorts();
        DropUsbDevices();
        EnumerateHidDevices();
    }
    if (!TraceOn()) return MergeFreshTable();
    // Only refreshes change the table's ids and size, and they run one at a time.
    auto [before, firstId] = TableShape();
    MergeFreshTable();
    auto [after, nextId] = TableShape();
    std::size_t added = static_cast<std::size_t>(nextId - firstId);
    TraceRefresh(FreshTable().size(), added, before + added - after);
}

std::string_view IdentitySerial(const DeviceRecord& record) {
    return record.serialReplaced ? FieldText(record.reportedSerial) : FieldText(record.serialNumber);
}

void MergeFreshTable() {
    TableLock lock; // the ports of released entries close when it ends
    RecordTable& table = DeviceTable();
    std::vector<std::string> keys; // of the entries before this merge, by position
    std::unordered_map<std::string, std::size_t> known;
    keys.reserve(table.size());
    for (const DeviceRecord& entry : table) {
        keys.push_back(IdentityKey(entry));
        known.emplace(keys.back(), keys.size() - 1);
    }
    FreshDevices fresh;
    for (const DeviceRecord& record : FreshTable()) {
        std::string key = IdentityKey(record);
        fresh[key].push_back(FieldText(record.port));
        // Tested against the table as it grows: two fresh records of one device give one entry.
        if (known.count(key) == 0 && AppendWithNewId(record)) known.emplace(std::move(key), table.size() - 1);
    }
    FollowMovedDevices(fresh, keys);
    RemoveVanished(fresh, keys);
}

void DropUsbDevices() {
    RecordTable& table = FreshTable();
    table.erase(std::remove_if(table.begin(), table.end(), [](const DeviceRecord& r) { return r.kind == UsbDevice; }),
                table.end());
}

} // namespace rz740

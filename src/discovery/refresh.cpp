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

// A device's identity as one text: its kind, then its product and serial
// number, or its port when it has no serial number. The parts are separated by
// NUL, which no field holds, so two identities are equal only field by field.
std::string IdentityKey(std::int32_t kind, std::string_view product, std::string_view serial, std::string_view port) {
    std::string key(reinterpret_cast<const char*>(&kind), sizeof kind);
    if (serial.empty()) {
        key += 'P';
        key += port;
    } else {
        key += 'S';
        key += product;
        key += '\0';
        key += serial;
    }
    return key;
}

std::string IdentityKey(const DeviceRecord& r) {
    return IdentityKey(r.kind, FieldText(r.product), FieldText(r.serialNumber), FieldText(r.port));
}

std::string IdentityKey(const Device& d) {
    return IdentityKey(d.kind(), FieldText(d.found().product), d.reportedSerial(), d.port());
}

// The devices of the FreshTable by identity, each with the ports it was found on, in order.
using FreshDevices = std::unordered_map<std::string, std::vector<std::string_view>>;

using ToClose = std::vector<std::shared_ptr<Link>>;

// A known device with a serial number that is no longer on its port but on
// another follows it there.
void FollowMovedDevices(const FreshDevices& fresh, const std::vector<std::string>& keys, ToClose& toClose) {
    DeviceList& table = DeviceTable();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Device& device = *table[i];
        auto found = fresh.find(keys[i]);
        if (found == fresh.end() || device.reportedSerial().empty()) continue;
        const std::vector<std::string_view>& ports = found->second;
        if (std::find(ports.begin(), ports.end(), device.port()) != ports.end()) continue;
        device.MoveTo(ports.front(), toClose);
    }
}

// Removes, in one pass, the devices (of the first keys.size()) that the FreshTable no longer holds.
void RemoveVanished(const FreshDevices& fresh, const std::vector<std::string>& keys, ToClose& toClose) {
    DeviceList& table = DeviceTable();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i < keys.size() && fresh.count(keys[i]) == 0) {
            table[i]->Remove(toClose);
            continue;
        }
        if (kept != i) table[kept] = std::move(table[i]);
        ++kept;
    }
    table.resize(kept);
}

// The merge's work, under the table lock.
void MergeUnderTableLock(ToClose& toClose) {
    DeviceList& table = DeviceTable();
    std::vector<std::string> keys; // of the devices before this merge, by position
    std::unordered_map<std::string, std::size_t> known;
    keys.reserve(table.size());
    for (const std::shared_ptr<Device>& device : table) {
        keys.push_back(IdentityKey(*device));
        known.emplace(keys.back(), keys.size() - 1);
    }
    FreshDevices fresh;
    for (const DeviceRecord& record : FreshTable()) {
        std::string key = IdentityKey(record);
        fresh[key].push_back(FieldText(record.port));
        // Tested against the table as it grows: two fresh records of one device give one entry.
        if (known.count(key) == 0 && AppendDevice(record)) known.emplace(std::move(key), table.size() - 1);
    }
    FollowMovedDevices(fresh, keys, toClose);
    RemoveVanished(fresh, keys, toClose);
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

void MergeFreshTable() {
    ToClose toClose; // links let go of that no exchange uses: closed once the table lock is released
    {
        TableLock lock;
        MergeUnderTableLock(toClose);
    }
    for (const std::shared_ptr<Link>& link : toClose) link->CloseAndSignal();
}

void DropUsbDevices() {
    RecordTable& table = FreshTable();
    table.erase(std::remove_if(table.begin(), table.end(), [](const DeviceRecord& r) { return r.kind == UsbDevice; }),
                table.end());
}

} // namespace rz740

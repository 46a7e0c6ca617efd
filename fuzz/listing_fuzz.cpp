// BuildListing and the List filter over arbitrary device texts and buffer
// sizes. The input builds a virtual machine: up to 6 devices, each a USB
// serial device (ids, manufacturer, product, serial number and port name
// from the input, often with the controller's product text), a built-in
// port with an arbitrary name, a HID interface with an arbitrary path and
// strings, or a bare COM-port node with arbitrary IDs and friendly name;
// then a buffer size for List and a size and kind filter for BuildListing.
// Property: no crash or overrun; nothing past `size` bytes changes; List
// answers what the plain reference below makes of the DeviceTable (the
// listing rebuilt entry by entry, then every item holding "rz740" in any
// case paired with the item before it): -1 with nothing written for a size
// below 4, -1 with the buffer all zeros when the result and its NUL do not
// fit, else the count with the text followed by zeros. Every listed entry is
// two items with five "&" in its details, however hostile its texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "discovery/listing.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"
#include "reference.h"
#include "devices/device_table.h"
#include "util/fixed_text.h"

using namespace rz740;
using fuzzref::Check;

namespace {

constexpr std::size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xEE;

std::string Sanitized(std::string text) {
    for (char& c : text)
        if (c == ',' || c == '&') c = '-';
    return text;
}

// The listing of the DeviceTable entries of this kind (kAnyKind: all), rebuilt the plain way.
std::string ReferenceListing(std::int32_t filter, std::int32_t& count) {
    std::string text;
    count = 0;
    TableLock lock;
    for (const std::shared_ptr<Device>& d : DeviceTable()) {
        const DeviceRecord& e = d->found();
        if (filter != kAnyKind && e.kind != filter) continue;
        ++count;
        bool serial = e.kind == SerialPort;
        std::string port(d->port());
        std::string name = std::strlen(e.serialNumber) >= 4 ? std::string(e.serialNumber) : port;
        text += Sanitized(name) + "," + Sanitized(e.vendorId) + "&" + Sanitized(e.productId) + "&" +
                Sanitized(e.product) + "&" + Sanitized(e.manufacturer) + "&" + (serial ? Sanitized(port) : "") +
                "&" + (serial ? "COM" : "HID") + ",";
    }
    if (!text.empty()) text.pop_back();
    return text;
}

std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = text.find(',', from);
        items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) return items;
        from = comma + 1;
    }
}

// What List hands over for a listing: the pairs, and their count.
std::string ReferenceFilter(const std::string& listing, int& count) {
    std::string result;
    count = 0;
    std::vector<std::string> items = Items(listing);
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (fuzzref::Lower(items[i]).find("rz740") == std::string::npos) continue;
        if (count++ != 0) result += ',';
        result += items[i - 1] + "," + items[i];
    }
    return result;
}

void AddDevice(VirtualMachine& vm, fuzzref::Input& in) {
    std::uint8_t type = in.Byte();
    switch (type % 4) {
    case 0: {
        UsbSerialSpec spec;
        spec.vendorId = in.U16();
        spec.productId = in.U16();
        spec.manufacturer = type & 0x10 ? "Quorvane" : in.Text(64);
        spec.product = type & 0x20 ? "RZ740 Temperature Controller" : in.Text(64);
        spec.serialNumber = in.Text(64);
        spec.comPort = "COM" + std::to_string(in.Byte());
        vm.AddUsbSerialDevice(spec);
        break;
    }
    case 1: vm.AddBuiltInPort(in.Text(12)); break;
    case 2: {
        std::string path = in.Text(255);
        vm.AddHid(path, in.Text(64), in.Text(64), in.Text(64));
        break;
    }
    default: {
        VirtualPortNode node;
        node.instanceId = Utf16(in.Text(80));
        node.parentId = Utf16(in.Text(80));
        node.friendlyName = Utf16(in.Text(40));
        vm.portNodes.push_back(node);
        break;
    }
    }
}

// A buffer size: mostly small ones around the interesting bounds, sometimes large or negative.
int SizeFrom(fuzzref::Input& in) {
    std::uint8_t kind = in.Byte();
    std::uint16_t value = in.U16();
    if (kind < 200) return value % 700;
    if (kind < 240) return value; // up to 65535
    return -static_cast<int>(value % 5);
}

void CheckGuard(const std::vector<unsigned char>& buffer, std::size_t from, const char* what) {
    for (std::size_t i = from; i < buffer.size(); ++i) Check(buffer[i] == kGuardByte, what);
}

void CheckList(int size) {
    std::size_t room = size > 0 ? static_cast<std::size_t>(size) : 0;
    std::vector<unsigned char> buffer(room + kGuard, kGuardByte);
    int result = List(reinterpret_cast<char*>(buffer.data()), size);
    if (size < 4) {
        Check(result == -1, "List refuses a size below 4");
        CheckGuard(buffer, 0, "List wrote into a buffer it refused");
        return;
    }
    CheckGuard(buffer, room, "List wrote past size");
    std::int32_t entries = 0;
    std::string listing = ReferenceListing(SerialPort, entries).substr(0, 51199);
    int count = 0;
    std::string expected = entries == 0 ? "" : ReferenceFilter(listing, count);
    if (expected.size() >= room) {
        Check(result == -1, "List refuses a result that does not fit");
        for (std::size_t i = 0; i < room; ++i) Check(buffer[i] == 0, "a refused List leaves zeros");
        return;
    }
    Check(result == count, "List count");
    Check(std::memcmp(buffer.data(), expected.data(), expected.size()) == 0, "List text");
    for (std::size_t i = expected.size(); i < room; ++i) Check(buffer[i] == 0, "zeros behind the List text");
}

void CheckBuildListing(int size, std::int32_t filter) {
    std::size_t room = size > 0 ? static_cast<std::size_t>(size) : 0;
    std::vector<unsigned char> buffer(room + kGuard, kGuardByte);
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(room), 0);
    std::int32_t count = BuildListing(reinterpret_cast<char*>(buffer.data()), size, filter);
    CheckGuard(buffer, room, "BuildListing wrote past size");
    std::int32_t entries = 0;
    std::string listing = ReferenceListing(filter, entries);
    Check(count == entries, "BuildListing counts every selected entry");
    std::string written = room ? fuzzref::CString(std::string(buffer.begin(), buffer.begin() + room)) : "";
    Check(written == listing.substr(0, room ? room - 1 : 0), "BuildListing text");
    if (filter != SerialPort || count == 0) return;
    // Every entry is a name and a details item; the details of a serial port end in "&COM".
    std::vector<std::string> items = Items(listing);
    Check(items.size() == 2 * static_cast<std::size_t>(count), "two items per entry");
    for (std::size_t i = 1; i < items.size(); i += 2) {
        std::size_t amps = 0;
        for (char c : items[i]) amps += c == '&';
        Check(amps == 5 && items[i].size() >= 4 && items[i].compare(items[i].size() - 4, 4, "&COM") == 0,
              "the details of an entry");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzref::Input in(data, size);
    VirtualMachine vm;
    UsePlatform(&vm.platform());
    ResetDeviceTables();
    std::size_t devices = in.Byte() % 7;
    for (std::size_t i = 0; i < devices; ++i) AddDevice(vm, in);
    int listSize = SizeFrom(in);
    int buildSize = SizeFrom(in);
    constexpr std::int32_t kFilters[] = {kAnyKind, SerialPort, HidDevice, UsbDevice};
    std::int32_t filter = kFilters[in.Byte() % 4];
    CheckList(listSize);
    CheckBuildListing(buildSize, filter);
    CheckBuildListing(buildSize, SerialPort);
    ResetDeviceTables();
    UsePlatform(nullptr);
    return 0;
}

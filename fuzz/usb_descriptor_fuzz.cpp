// The string descriptors of a USB device, which the device chooses itself:
// a virtual machine with one device on the root hub whose every answer to a
// string-descriptor request (bytes and the byte count reported) comes from
// the input, together with the device descriptor's ids and string indices.
// Property: no crash or read past an answer (ASan); ReadStringDescriptor
// accepts an answer exactly when it holds the two header bytes, type 3, and
// an even bLength equal to the count behind the 12-byte request, and then
// hands back bLength bytes; the hub walk's record (AddUsbDeviceRecord) holds
// the ids as four lower-case hex digits and, in each text field, what the
// plain reference below builds from the accepted descriptors: NUL-terminated
// inside its field, with no "," or "&".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "discovery/device_text.h"
#include "discovery/usb_walk.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"
#include "reference.h"
#include "devices/device_table.h"
#include "util/fixed_text.h"

using namespace rz740;
using fuzzref::Check;

namespace {

// The answer the device gives to (index, language): its bytes (255, zero-padded) and the count.
struct Answer {
    std::vector<std::uint8_t> data;
    std::uint32_t returned;
};

std::optional<Answer> AnswerTo(const VirtualUsbDevice& d, std::uint8_t index, std::uint16_t language) {
    for (const VirtualRawAnswer& raw : d.rawAnswers) {
        if (raw.index != index || raw.language != language) continue;
        Answer a{std::vector<std::uint8_t>(255, 0), 0};
        std::copy(raw.bytes.begin(), raw.bytes.end(), a.data.begin());
        a.returned = static_cast<std::uint32_t>(raw.bytesReturned >= 0 ? raw.bytesReturned : 12 + raw.bytes.size());
        return a;
    }
    return std::nullopt;
}

// The descriptor bytes the walk may use, or nothing.
std::optional<std::vector<std::uint8_t>> Accepted(const VirtualUsbDevice& d, std::uint8_t index,
                                                  std::uint16_t language) {
    std::optional<Answer> a = AnswerTo(d, index, language);
    if (!a || a->returned < 14 || a->data[1] != 3 || a->data[0] != a->returned - 12 || a->data[0] % 2 != 0)
        return std::nullopt;
    return std::vector<std::uint8_t>(a->data.begin(), a->data.begin() + a->data[0]);
}

// The text of a descriptor as the record stores it: UTF-16 units up to a NUL
// unit, ASCII kept and every other unit "?" (the virtual code page), sanitized.
std::string StoredText(const std::vector<std::uint8_t>& b) {
    std::string text;
    for (std::size_t at = 2; at + 1 < b.size(); at += 2) {
        unsigned unit = b[at] | (b[at + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    for (char& c : text)
        if (c == ',' || c == '&') c = '-';
    return text.substr(0, 254);
}

struct Strings {
    std::string manufacturer, product, serialNumber;
};

Strings Reference(const VirtualUsbDevice& d) {
    Strings s;
    std::optional<std::vector<std::uint8_t>> list = Accepted(d, 0, 0);
    if (!list) return s;
    const UsbDeviceDescriptor& dd = d.descriptor;
    for (std::uint8_t index : {dd.iManufacturer, dd.iProduct, dd.iSerialNumber}) {
        if (index == 0) continue;
        for (std::size_t at = 2; at + 1 < list->size(); at += 2) {
            if (((*list)[at] | ((*list)[at + 1] << 8)) != 0x0409) continue;
            std::optional<std::vector<std::uint8_t>> got = Accepted(d, index, 0x0409);
            if (!got) continue;
            std::string text = StoredText(*got);
            if (dd.iManufacturer == index) s.manufacturer = text;
            else if (dd.iProduct == index) s.product = text;
            else s.serialNumber = text;
        }
    }
    return s;
}

VirtualUsbDevice DeviceFrom(fuzzref::Input& in) {
    VirtualUsbDevice d;
    d.answersLanguageList = false; // every answer comes from the input
    d.languages.clear();
    d.descriptor.idVendor = in.U16();
    d.descriptor.idProduct = in.U16();
    d.descriptor.iManufacturer = in.Byte() % 4;
    d.descriptor.iProduct = in.Byte() % 4;
    d.descriptor.iSerialNumber = in.Byte() % 4;
    std::size_t answers = in.Byte() % 8;
    for (std::size_t i = 0; i < answers && !in.empty(); ++i) {
        VirtualRawAnswer raw;
        raw.index = in.Byte() % 4;
        std::uint8_t language = in.Byte();
        raw.language = language < 100 ? 0 : language < 200 ? 0x0409 : in.U16();
        std::uint8_t count = in.Byte();
        raw.bytesReturned = count < 128 ? -1 : count - 128 + 8; // -1: the request and the bytes
        std::string bytes = in.Text(255);
        raw.bytes.assign(bytes.begin(), bytes.end());
        d.rawAnswers.push_back(raw);
    }
    return d;
}

std::string Hex4(std::uint16_t v) {
    char text[5];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzref::Input in(data, size);
    VirtualMachine vm;
    UsePlatform(&vm.platform());
    std::size_t root = vm.AddHostController();
    const VirtualUsbDevice& device = *vm.AddUsbDevice(root, DeviceFrom(in)).device;

    UsbDeviceHandle hub = vm.platform().usb->OpenDevice(u"\\\\.\\" + vm.hubs[root].name);
    for (const VirtualRawAnswer& raw : device.rawAnswers) {
        std::optional<FetchedDescriptor> got = ReadStringDescriptor(hub, 1, raw.index, raw.language);
        std::optional<std::vector<std::uint8_t>> expected = Accepted(device, raw.index, raw.language);
        Check(got.has_value() == expected.has_value(), "ReadStringDescriptor accepts exactly the valid answers");
        if (got) Check(got->bytes == *expected && got->index == raw.index, "ReadStringDescriptor bytes");
    }
    vm.platform().usb->CloseDevice(hub);

    FreshTable().clear();
    WalkUsbTree();
    Check(FreshTable().size() == 1, "one record for the device");
    const DeviceRecord& r = FreshTable()[0];
    Strings s = Reference(device);
    Check(FieldText(r.vendorId) == Hex4(device.descriptor.idVendor), "vendor id");
    Check(FieldText(r.productId) == Hex4(device.descriptor.idProduct), "product id");
    Check(FieldText(r.manufacturer) == fuzzref::CString(s.manufacturer), "manufacturer");
    Check(FieldText(r.product) == fuzzref::CString(s.product), "product");
    Check(FieldText(r.serialNumber) == fuzzref::CString(s.serialNumber), "serial number");
    Check(r.port[0] == '\0' && r.kind == UsbDevice, "a USB record without a port");
    FreshTable().clear();
    Check(vm.OpenHandleCount() == 0, "the walk closes every handle");
    UsePlatform(nullptr);
    return 0;
}

// The HID seam: present HID interfaces, opening one, and its three strings.
#pragma once

#include <cstdint>
#include <string>

namespace rz740 {

// A GUID in its usual layout: one 32-bit, two 16-bit and eight 8-bit parts.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const Guid& a, const Guid& b);
};

enum class HidString { Manufacturer, Product, SerialNumber };

// A snapshot of the present HID interfaces, and one opened HID device;
// nullptr names none. Neither converts to the other or to another seam's handle.
struct HidInterfaceSetObject;
using HidInterfaceSet = HidInterfaceSetObject*;
struct HidDeviceObject;
using HidDeviceHandle = HidDeviceObject*;

// Sets come from OpenInterfaces and go back through CloseInterfaces; devices
// from OpenDevice and go back through CloseDevice. No method blocks or throws;
// outputs are changed only on success.
class HidApi {
public:
    using InterfaceSet = HidInterfaceSet;
    virtual ~HidApi() = default;
    // A snapshot of the present HID interfaces, owned by the caller; nullptr
    // when it cannot be obtained.
    virtual InterfaceSet OpenInterfaces() = 0;
    // The device path and setup class of the interface at index (from 0) of
    // an open set; false when there is none at index or its detail fails.
    // Depends on nothing but its arguments.
    virtual bool InterfaceDetail(InterfaceSet set, std::uint32_t index, std::u16string& path, Guid& setupClass) = 0;
    // Opens the device path for read/write, shared read/write; the caller owns
    // the device. nullptr when the device refuses.
    virtual HidDeviceHandle OpenDevice(const std::u16string& path) = 0;
    // One of an open device's strings (at most 127 characters); false when
    // the device returns none.
    virtual bool ReadString(HidDeviceHandle device, HidString which, std::u16string& text) = 0;
    // Closes a device that OpenDevice opened.
    virtual void CloseDevice(HidDeviceHandle device) = 0;
    // Releases a set (nullptr allowed).
    virtual void CloseInterfaces(InterfaceSet set) = 0;
};

} // namespace rz740

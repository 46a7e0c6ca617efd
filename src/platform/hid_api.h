// The HID seam: present HID interfaces, opening one, and its three strings.
#pragma once

#include <cstdint>
#include <string>

#include "serial_api.h" // OsHandle

namespace rz740 {

// A GUID as the operating system lays it out.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const Guid& a, const Guid& b);
};

enum class HidString { Manufacturer, Product, SerialNumber };

class HidApi {
public:
    using InterfaceSet = void*;
    virtual ~HidApi() = default;
    // The set of present HID interfaces; nullptr when it cannot be obtained.
    virtual InterfaceSet OpenInterfaces() = 0;
    // The device path and setup class of the interface at index; false when there is none or the detail fails.
    virtual bool InterfaceDetail(InterfaceSet set, std::uint32_t index, std::u16string& path, Guid& setupClass) = 0;
    // Opens the device path for read/write, shared read/write; nullptr on failure.
    virtual OsHandle OpenDevice(const std::u16string& path) = 0;
    // One of the device's strings (zero-filled 255-byte buffer); false when the device returns none.
    virtual bool ReadString(OsHandle device, HidString which, std::u16string& text) = 0;
    // Closes a device that OpenDevice opened.
    virtual void CloseDevice(OsHandle device) = 0;
    // Releases the set.
    virtual void CloseInterfaces(InterfaceSet set) = 0;
};

} // namespace rz740

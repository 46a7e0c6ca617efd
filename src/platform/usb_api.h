// The USB seam: host controllers and the hub control requests of the hub walk.
#pragma once

#include <cstdint>
#include <string>

#include "serial_api.h" // OsHandle

namespace rz740 {

// The standard 18-byte USB device descriptor, in host byte order.
struct UsbDeviceDescriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};

// What a connection-information request reports about one hub port.
struct UsbConnection {
    UsbDeviceDescriptor deviceDescriptor;
    bool deviceIsHub;
    std::uint32_t connectionStatus; // 1: DeviceConnected
};

constexpr std::uint32_t kDeviceConnected = 1;
constexpr unsigned long kErrorNoMoreItems = 259;

// The raw answer to a string-descriptor request.
struct UsbDescriptorAnswer {
    std::uint32_t bytesReturned; // counts the 12-byte request in front of the answer
    std::uint8_t data[255];      // the bytes behind the request
};

class UsbApi {
public:
    using ControllerSet = void*;
    virtual ~UsbApi() = default;
    // The set of present USB host controller interfaces; nullptr when it cannot be obtained.
    virtual ControllerSet OpenHostControllers() = 0;
    // Whether the set holds an interface at index; on false, lastError is the reason (259 past the last).
    virtual bool HostControllerAt(ControllerSet set, std::uint32_t index, unsigned long& lastError) = 0;
    // The interface's device path; false when the detail cannot be read or no buffer is available.
    virtual bool HostControllerPath(ControllerSet set, std::uint32_t index, std::u16string& path) = 0;
    // Opens a controller or hub path for writing, shared writing; nullptr on failure.
    virtual OsHandle OpenDevice(const std::u16string& path) = 0;
    // The root hub's name; false when a request fails, empty when ActualLength is 0.
    virtual bool RootHubName(OsHandle controller, std::u16string& name) = 0;
    // The hub descriptor's bNumberOfPorts; false when the node information request fails.
    virtual bool HubPortCount(OsHandle hub, int& ports) = 0;
    // The extended connection-information request for a port; false when it fails.
    virtual bool ConnectionInfoEx(OsHandle hub, std::uint32_t port, UsbConnection& info) = 0;
    // The older connection-information request, the fallback; false when it fails.
    virtual bool ConnectionInfo(OsHandle hub, std::uint32_t port, UsbConnection& info) = 0;
    // The name of the hub on a port; false when a request fails, empty when ActualLength is 0.
    virtual bool HubNameOnPort(OsHandle hub, std::uint32_t port, std::u16string& name) = 0;
    // A string-descriptor request for (index, language); false when the request fails.
    virtual bool StringDescriptor(OsHandle hub, std::uint32_t port, std::uint8_t index,
                                  std::uint16_t language, UsbDescriptorAnswer& answer) = 0;
    // Closes a controller or hub handle.
    virtual void CloseDevice(OsHandle device) = 0;
    // Releases the set.
    virtual void CloseHostControllers(ControllerSet set) = 0;
    // Prints the walk's one diagnostic line, "error_code = %d \n", to standard output.
    virtual void ReportEnumerationError(unsigned long code) = 0;
};

} // namespace rz740

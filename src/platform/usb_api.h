// The USB seam: host controllers and the hub control requests of the hub walk.
#pragma once

#include <cstdint>
#include <string>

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
    std::uint32_t connectionStatus; // kDeviceConnected: a device is attached and enumerated
};

constexpr std::uint32_t kDeviceConnected = 1;

// The answer to a string-descriptor request: the descriptor bytes the device sent.
struct UsbDescriptorAnswer {
    std::uint32_t length;   // bytes the device returned; may exceed sizeof data when an answer lies
    std::uint8_t data[255]; // the first bytes of the descriptor, the rest zero
};

// How the enumeration of host controllers went at one index.
enum class ControllerLookup { kFound, kPastTheLast, kFailed };

// A snapshot of the host controllers, and an opened host controller or hub;
// nullptr names none.
struct UsbControllerSetObject;
using UsbControllerSet = UsbControllerSetObject*;
struct UsbDeviceObject;
using UsbDeviceHandle = UsbDeviceObject*;

// Sets come from OpenHostControllers and go back through CloseHostControllers;
// devices (controllers and hubs) from OpenDevice and go back through
// CloseDevice. Every request is synchronous: it blocks until the hub driver
// answers. No method throws; outputs are changed only on success unless the
// line says otherwise. Ports are numbered from 1.
class UsbApi {
public:
    using ControllerSet = UsbControllerSet;
    virtual ~UsbApi() = default;
    // A snapshot of the present USB host controllers, owned by the caller;
    // nullptr when it cannot be obtained.
    virtual ControllerSet OpenHostControllers() = 0;
    // Whether the set holds a controller at index (from 0). On kFailed,
    // osError is the system's own code for the diagnostic line; otherwise it
    // is left alone.
    virtual ControllerLookup HostControllerAt(ControllerSet set, std::uint32_t index, unsigned long& osError) = 0;
    // The controller's device path; false when it cannot be read or no memory is available.
    virtual bool HostControllerPath(ControllerSet set, std::uint32_t index, std::u16string& path) = 0;
    // Opens a controller or hub path; the caller owns the device. nullptr on failure.
    virtual UsbDeviceHandle OpenDevice(const std::u16string& path) = 0;
    // The root hub's name (without the "\\.\" prefix); false when a request
    // fails; true with name empty when the controller names no root hub.
    virtual bool RootHubName(UsbDeviceHandle controller, std::u16string& name) = 0;
    // The hub's number of ports; false when the hub does not say.
    virtual bool HubPortCount(UsbDeviceHandle hub, int& ports) = 0;
    // The extended connection-information request for a port; false when it fails.
    virtual bool ConnectionInfoEx(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) = 0;
    // The older connection-information request, the fallback; false when it fails.
    virtual bool ConnectionInfo(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) = 0;
    // The name of the hub on a port; false when a request fails; true with
    // name empty when the port names no hub.
    virtual bool HubNameOnPort(UsbDeviceHandle hub, std::uint32_t port, std::u16string& name) = 0;
    // A string-descriptor request for (index, language) to the device on a
    // port, at most 255 bytes; false when the request fails.
    virtual bool StringDescriptor(UsbDeviceHandle hub, std::uint32_t port, std::uint8_t index,
                                  std::uint16_t language, UsbDescriptorAnswer& answer) = 0;
    // Closes a controller or hub that OpenDevice opened.
    virtual void CloseDevice(UsbDeviceHandle device) = 0;
    // Releases a set (nullptr allowed).
    virtual void CloseHostControllers(ControllerSet set) = 0;
    // Prints the walk's one diagnostic line, "error_code = %d \n", to standard output.
    virtual void ReportEnumerationError(unsigned long code) = 0;
};

} // namespace rz740

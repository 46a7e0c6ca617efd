// The virtual machine: a whole platform described by plain data. It
// implements every seam: the serial ports are a VirtualSerial; the USB tree,
// the COM-port device nodes and the HID interfaces are the public vectors
// below, which a test (or a bench file loader) fills directly.
//
// Every OS operation can be made to fail by name (Fail("usb.OpenDevice")),
// many also per object (the fail*/refuse* flags), and every call is counted
// by name in `calls`. OpenHandleCount() sums the open handles of every kind.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/virtual/virtual_serial.h"

namespace rz740 {

// The machine's answers are shaped as the Windows calls give them; its seams
// translate them as the Win32 unit does.
constexpr unsigned long kVirtualNoMoreItems = 259; // the last error that ends an enumeration
constexpr std::uint32_t kVirtualRequestSize = 12;  // the request in front of a descriptor answer

// UTF-8 to UTF-16 (invalid bytes become U+FFFD); for building machines from text.
std::u16string Utf16(std::string_view utf8);

// ---- The USB tree -----------------------------------------------------------

// A string descriptor that the device answers for (index, language).
struct VirtualString {
    std::uint8_t index = 0;
    std::uint16_t language = 0x0409;
    std::u16string text; // longer than 126 units: cut, as a descriptor holds at most 255 bytes
};

// An exact answer to a string-descriptor request, for malformed descriptors.
struct VirtualRawAnswer {
    std::uint8_t index = 0;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> bytes;  // the bytes behind the 12-byte request (at most 255)
    std::int64_t bytesReturned = -1;  // as the hub driver counts them, the request included; -1: 12 + bytes.size()
};

struct VirtualUsbDevice {
    UsbDeviceDescriptor descriptor{18, 1, 0x0200, 0, 0, 0, 64, 0, 0, 0x0100, 0, 0, 0, 1};
    bool answersLanguageList = true;           // index 0, language 0
    std::vector<std::uint16_t> languages{0x0409};
    std::vector<VirtualString> strings;
    std::vector<VirtualRawAnswer> rawAnswers;  // win over languages and strings
    std::set<std::uint8_t> failingIndices;     // string requests for these indices fail
};

struct VirtualHubPort {
    std::uint32_t connectionStatus = kDeviceConnected;
    std::optional<VirtualUsbDevice> device; // the descriptor reported (zeros when none)
    std::u16string hubName;                 // not empty: a hub sits on this port
    bool failConnectionInfoEx = false;
    bool failConnectionInfo = false;
    bool failHubName = false;
};

struct VirtualHub {
    std::u16string name;               // opened as "\\.\" + name
    std::vector<VirtualHubPort> ports; // port i is ports[i - 1]
    int reportedPortCount = -1;        // bNumberOfPorts; -1: ports.size()
    bool refuseOpen = false;
    bool failNodeInfo = false;
};

struct VirtualHostController {
    std::u16string path;    // the interface's device path
    std::u16string rootHub; // empty: ActualLength 0
    bool failDetail = false;
    bool refuseOpen = false;
    bool failRootHubName = false;
};

// ---- COM-port device nodes and HID interfaces -------------------------------

struct VirtualPortNode {
    std::u16string instanceId;
    std::u16string parentId;     // empty: the parent cannot be read
    std::u16string friendlyName; // e.g. u"USB Serial Port (COM5)"
    bool failInstanceId = false;
    bool failFriendlyName = false;
};

// The setup classes of HID interfaces.
extern const Guid kVirtualHidClass;      // {745A17A0-74D3-11D0-B6FE-00A0C90F57DA}
extern const Guid kVirtualKeyboardClass; // {4D36E96B-E325-11CE-BFC1-08002BE10318}

struct VirtualHidInterface {
    std::uint32_t index = 0; // interface index; gaps allowed
    std::u16string path;
    Guid setupClass = kVirtualHidClass;
    bool failDetail = false;
    bool refuseOpen = false;
    std::optional<std::u16string> manufacturer, product, serialNumber; // nullopt: not returned
};

// One string-descriptor request that reached a device.
struct VirtualStringRequest {
    std::u16string hub;
    std::uint32_t port;
    std::uint8_t index;
    std::uint16_t language;
};

// A USB serial device for AddUsbSerialDevice.
struct UsbSerialSpec {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer; // empty: no string index
    std::string product;
    std::string serialNumber;
    std::string comPort; // e.g. "COM5"
};

class VirtualMachine {
public:
    VirtualMachine();
    ~VirtualMachine();
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    // The seams of this machine, to hand to UsePlatform().
    Platform& platform() { return platform_; }

    VirtualSerial serial;

    // The data of the machine.
    std::vector<VirtualHostController> hostControllers;
    std::vector<VirtualHub> hubs; // found by name
    std::vector<VirtualPortNode> portNodes;
    std::vector<VirtualHidInterface> hidInterfaces;
    bool parentLookupAvailable = true;
    // The system's last error past the last controller: kVirtualNoMoreItems
    // ends the enumeration normally, any other code is a failed enumeration.
    unsigned long controllerEnumerationEnd = kVirtualNoMoreItems;

    // Names of operations that fail (see OperationNames()).
    std::set<std::string, std::less<>> failing;
    // Adds a name to `failing`; throws std::invalid_argument for an unknown name.
    void Fail(const std::string& operation);
    // Every operation name that `failing` and `calls` know.
    static const std::vector<std::string>& OperationNames();

    // What the machine saw.
    std::map<std::string, int, std::less<>> calls;     // per operation name, every name present from the start
    std::vector<VirtualStringRequest> stringRequests; // in order
    std::vector<std::u16string> hidOpened;            // paths of HID opens that were attempted
    std::vector<std::string> printed;                 // lines of ReportEnumerationError
    bool echoPrinted = false;                         // also write those lines to standard output
    int badHandleCalls = 0;                           // calls with a handle that is not open

    // The trace seam: the environment variables the machine has (by name) and
    // what was written to each sink ("stderr" or the path). With fromHost,
    // the host's environment, standard error and files instead (the
    // simulated library). Sinks are opened and written from any thread.
    struct Trace {
        bool fromHost = false;
        std::map<std::string, std::string, std::less<>> variables;
        std::map<std::string, std::string, std::less<>> written;
        std::mutex mutex; // guards `written` and the sink names
        std::vector<std::string> sinkNames; // a sink handle is its index + 1
    } trace;

    // Handles of every kind that are open right now.
    std::size_t OpenHandleCount() const { return serial.OpenHandleCount() + handles_.size(); }

    // ---- Convenience builders (references stay valid until the next Add) ----

    // A host controller with its root hub; the root hub's index in `hubs`.
    std::size_t AddHostController();
    // A new port on a hub; its number is hubs[hub].ports.size().
    VirtualHubPort& AddPort(std::size_t hub);
    // A device on a new port of a hub.
    VirtualHubPort& AddUsbDevice(std::size_t hub, VirtualUsbDevice device);
    // A hub on a new port of a hub; the new hub's index.
    std::size_t AddHubOnPort(std::size_t hub);
    // A device with en-US strings at indices 1, 2, 3 (0 for an empty text).
    static VirtualUsbDevice MakeUsbDevice(std::uint16_t vendorId, std::uint16_t productId,
                                          const std::string& manufacturer, const std::string& product,
                                          const std::string& serialNumber);
    // A USB serial device: the device on a new port of the first root hub
    // (made when missing), a COM-port node USB\VID_xxxx&PID_xxxx\<serial>
    // with the friendly name "USB Serial Device (COMn)", and `line` behind COMn.
    VirtualUsbDevice& AddUsbSerialDevice(const UsbSerialSpec& spec, std::shared_ptr<VirtualLine> line = nullptr);
    // A built-in port: ACPI\PNP0501\<n>, "Communications Port (COMn)".
    VirtualPortNode& AddBuiltInPort(const std::string& comPort, std::shared_ptr<VirtualLine> line = nullptr);
    // A HID interface at the next free index.
    VirtualHidInterface& AddHid(const std::string& path, std::optional<std::string> manufacturer = std::nullopt,
                                std::optional<std::string> product = std::nullopt,
                                std::optional<std::string> serialNumber = std::nullopt);

    // ---- Used by the seams of this machine ----
    enum class HandleKind { PortSet, HidSet, HidDevice, UsbSet, UsbController, UsbHub };
    // Counts the call; true when it is to fail. Allocates nothing for a known
    // name, so that the close operations never throw.
    bool Called(std::string_view operation);
    // A new open handle of the seam's handle type H.
    template <typename H>
    H OpenHandle(HandleKind kind, std::size_t object) {
        return reinterpret_cast<H>(OpenHandleValue(kind, object));
    }
    // The object behind an open handle of that kind; false (and counted) otherwise.
    bool Lookup(const void* handle, HandleKind kind, std::size_t& object);
    // Closes an open handle of that kind; any other handle is counted in badHandleCalls.
    void CloseHandle(const void* handle, HandleKind kind);
    // The kind of an open handle; false when the handle is not open.
    bool KindOf(const void* handle, HandleKind& kind) const;
    // The hub of this name; false when none.
    bool FindHub(std::u16string_view name, std::size_t& hub) const;

private:
    std::uintptr_t OpenHandleValue(HandleKind kind, std::size_t object);
    struct Handle {
        HandleKind kind;
        std::size_t object;
    };
    std::map<std::uintptr_t, Handle> handles_;
    std::uintptr_t nextHandle_ = 0x10000;

    struct Seams;
    std::unique_ptr<Seams> seams_;
    Platform platform_;
};

} // namespace rz740

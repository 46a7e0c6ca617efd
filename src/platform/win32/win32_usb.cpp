// The host controllers (setupapi) and the hub control requests (DeviceIoControl)
// of the USB hub walk. Every request is synchronous and, unless noted, uses one
// buffer for input and output.
#include <windows.h>
#include <setupapi.h>
#include <winioctl.h>
#include <usbioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/win32/reply_decode.h"
#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {

namespace {

// GUID_DEVINTERFACE_USB_HOST_CONTROLLER, {3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}.
constexpr GUID kHostControllerInterface = {
    0x3abf6f2d, 0x71c4, 0x462a, {0x8a, 0x92, 0x1e, 0x68, 0x61, 0xe6, 0xaf, 0x27}};

// The published layouts of the requests, as the hub driver expects them.
static_assert(sizeof(USB_ROOT_HUB_NAME) == 6, "USB_ROOT_HUB_NAME is 6 bytes");
// The usbioctl.h structures are packed to one byte. The connection information, for example, is 4
// + 18 + 1 + 1 + 1 + 2 + 4 + 4 = 35 bytes. Including that header under another packing would
// change the sizes passed to the driver, and these checks stop the build instead.
static_assert(sizeof(USB_NODE_INFORMATION) == 76, "USB_NODE_INFORMATION is 76 bytes");
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 10, "USB_NODE_CONNECTION_NAME is 10 bytes");
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == 12, "USB_DESCRIPTOR_REQUEST is 12 bytes");
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "USB_DEVICE_DESCRIPTOR is 18 bytes");
static_assert(sizeof(USB_PIPE_INFO) == 11, "USB_PIPE_INFO is 11 bytes");
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) == 35, "the fixed part of the connection information");
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == 35, "the fixed part of the older connection information");

// The offsets that the decoders of reply_decode.h read.
static_assert(sizeof(USB_ROOT_HUB_NAME) == win32::kRootHubNameSize, "root hub name size");
static_assert(offsetof(USB_ROOT_HUB_NAME, ActualLength) == win32::kRootHubNameLengthAt, "root hub name length");
static_assert(offsetof(USB_ROOT_HUB_NAME, RootHubName) == win32::kRootHubNameTextAt, "root hub name text");
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == win32::kConnectionNameSize, "connection name size");
static_assert(offsetof(USB_NODE_CONNECTION_NAME, ActualLength) == win32::kConnectionNameLengthAt, "name length");
static_assert(offsetof(USB_NODE_CONNECTION_NAME, NodeName) == win32::kConnectionNameTextAt, "name text");
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == win32::kDescriptorRequestSize, "descriptor request");
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == win32::kDeviceDescriptorSize, "device descriptor");
// These offsets hold only without padding: 8 bytes come before idVendor, and bNumConfigurations is
// the last of the 18.
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, idVendor) == 8 && offsetof(USB_DEVICE_DESCRIPTOR, idProduct) == 10 &&
                  offsetof(USB_DEVICE_DESCRIPTOR, iManufacturer) == 14 &&
                  offsetof(USB_DEVICE_DESCRIPTOR, bNumConfigurations) == 17,
              "the device descriptor's packed layout");
// True when Info keeps the members that ConnectionFromReply needs at the offsets it reads. Both
// structures are checked below, which is what lets QueryConnection hand either reply to the same
// decoder.
template <typename Info>
constexpr bool ConnectionLayoutMatches() {
    return offsetof(Info, DeviceDescriptor) == win32::kConnectionDescriptorAt &&
           offsetof(Info, DeviceIsHub) == win32::kConnectionIsHubAt &&
           offsetof(Info, ConnectionStatus) == win32::kConnectionStatusAt &&
           offsetof(Info, PipeList) == win32::kConnectionFixedSize;
}
static_assert(ConnectionLayoutMatches<USB_NODE_CONNECTION_INFORMATION_EX>(), "extended connection information");
static_assert(ConnectionLayoutMatches<USB_NODE_CONNECTION_INFORMATION>(), "older connection information");

// A connection-information request with room for 30 pipe entries.
constexpr DWORD kConnectionBufferSize = sizeof(USB_NODE_CONNECTION_INFORMATION_EX) + 30 * sizeof(USB_PIPE_INFO);
// 35 bytes of fixed part and 30 pipe entries of 11 bytes each: 35 + 330 = 365.
static_assert(kConnectionBufferSize == 365, "the connection buffer is 365 bytes");

// A string-descriptor request and 255 bytes behind it for the answer.
constexpr DWORD kDescriptorAnswerSize = 255;
constexpr DWORD kDescriptorBufferSize = sizeof(USB_DESCRIPTOR_REQUEST) + kDescriptorAnswerSize;
// 12 bytes of request header and 255 of answer: 12 + 255 = 267.
static_assert(kDescriptorBufferSize == 267, "the descriptor buffer is 267 bytes");
static_assert(sizeof(UsbDescriptorAnswer::data) == kDescriptorAnswerSize, "the seam's answer holds the 255 bytes");

// The standard USB descriptor type for strings; StringDescriptor puts it into the high byte of
// wValue.
constexpr USHORT kStringDescriptorType = 3;

HDEVINFO Set(UsbApi::ControllerSet set) { return win32::Native(set); }

// One synchronous control request; false when it fails.
bool Request(UsbDeviceHandle device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
             DWORD* returned = nullptr) {
    // DeviceIoControl needs somewhere to store the byte count when no OVERLAPPED is given, so a
    // local takes it even if the caller passes no returned pointer.
    DWORD got = 0;
    BOOL ok = DeviceIoControl(win32::Native(device), code, in, inSize, out, outSize, &got, nullptr);
    // Stored on failure too, so the count means something only when the result is true.
    if (returned) *returned = got;
    return ok != FALSE;
}

// One connection-information request (either code; both layouts agree on the members read).
template <typename Info>
bool QueryConnection(UsbDeviceHandle hub, DWORD code, std::uint32_t port, UsbConnection& info) {
    // Zero-filled, so whatever the driver leaves unwritten reads as 0, and aligned for the ULONG
    // members. The same buffer carries the port number in and the reply out.
    alignas(ULONG) BYTE buffer[kConnectionBufferSize] = {};
    reinterpret_cast<Info*>(buffer)->ConnectionIndex = port;
    if (!Request(hub, code, buffer, sizeof buffer, buffer, sizeof buffer)) return false;
    // The reply is decoded in full before info is assigned, so a failed request or an undecodable
    // reply leaves the caller's info unchanged.
    std::optional<UsbConnection> decoded = win32::ConnectionFromReply(buffer, sizeof buffer);
    if (!decoded) return false;
    info = *decoded;
    return true;
}

} // namespace

// The GUID names an interface class, not a setup class, hence DIGCF_DEVICEINTERFACE.
// SetupDiGetClassDevsW reports failure as INVALID_HANDLE_VALUE, whereas CloseHostControllers tests
// for null, so the result goes through SetOrNull.
UsbApi::ControllerSet Win32Usb::OpenHostControllers() {
    return win32::SetOrNull<ControllerSet>(
        SetupDiGetClassDevsW(&kHostControllerInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
}

// Separates the normal end of the list from a real failure. osError is written only with kFailed;
// for the other two results it keeps its former value.
ControllerLookup Win32Usb::HostControllerAt(ControllerSet set, std::uint32_t index, unsigned long& osError) {
    SP_DEVICE_INTERFACE_DATA iface;
    if (win32::InterfaceAt(Set(set), kHostControllerInterface, index, iface)) return ControllerLookup::kFound;
    // Read straight after the failed lookup, before another system call can replace the thread's
    // last error.
    DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_ITEMS) return ControllerLookup::kPastTheLast;
    osError = error;
    return ControllerLookup::kFailed;
}

// Finds the interface again by index, so it does not depend on an earlier HostControllerAt call. A
// null last argument means that only the path is asked for.
bool Win32Usb::HostControllerPath(ControllerSet set, std::uint32_t index, std::u16string& path) {
    SP_DEVICE_INTERFACE_DATA iface;
    if (!win32::InterfaceAt(Set(set), kHostControllerInterface, index, iface)) return false;
    return win32::ReadInterfaceDetail(Set(set), iface, path, nullptr);
}

// The flags are 0, without FILE_FLAG_OVERLAPPED, which matches the null OVERLAPPED in Request:
// each control call blocks until the driver has answered.
UsbDeviceHandle Win32Usb::OpenDevice(const std::u16string& path) {
    HANDLE device = CreateFileW(win32::WidePath(path), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    return win32::HandleOrNull<UsbDeviceHandle>(device);
}

// The 6-byte structure for ActualLength, then a zero-filled buffer of that size.
// A length that leaves no room for a name after the fixed member means no root hub.
bool Win32Usb::RootHubName(UsbDeviceHandle controller, std::u16string& name) {
    USB_ROOT_HUB_NAME head = {};
    if (!Request(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &head, sizeof head)) return false;
    // Cleared only after the first request succeeds. From here, true with an empty name means that
    // there is no name, and false means that the second request or its buffer failed.
    name.clear();
    if (!win32::NameFollows(head.ActualLength, sizeof head)) return true;
    win32::ZeroBuffer buffer(head.ActualLength);
    if (!buffer) return false;
    if (!Request(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, buffer.As<BYTE>(), head.ActualLength))
        return false;
    // The decoder gets the buffer's size along with the offsets of the length and the text,
    // because the reply carries a length of its own.
    name = win32::NameInReply(buffer.As<BYTE>(), buffer.Size(), win32::kRootHubNameLengthAt, win32::kRootHubNameTextAt);
    return true;
}

// The zeroed node asks about a hub, since UsbHub is the enumeration's value 0. The count comes
// from a single byte, so it lies between 0 and 255; on failure ports is not touched.
bool Win32Usb::HubPortCount(UsbDeviceHandle hub, int& ports) {
    USB_NODE_INFORMATION node = {};
    if (!Request(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node, sizeof node)) return false;
    ports = node.u.HubInformation.HubDescriptor.bNumberOfPorts;
    return true;
}

// Differs from ConnectionInfo only in the control code and the structure; the buffer, the decoding
// and the result are the same, so a caller can use either with one UsbConnection.
bool Win32Usb::ConnectionInfoEx(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) {
    return QueryConnection<USB_NODE_CONNECTION_INFORMATION_EX>(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX,
                                                               port, info);
}

bool Win32Usb::ConnectionInfo(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) {
    return QueryConnection<USB_NODE_CONNECTION_INFORMATION>(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, port,
                                                            info);
}

// The 10-byte structure for ActualLength; only a length above 10 holds a name,
// read into a zero-filled buffer of that size with ConnectionIndex set again.
bool Win32Usb::HubNameOnPort(UsbDeviceHandle hub, std::uint32_t port, std::u16string& name) {
    USB_NODE_CONNECTION_NAME head = {};
    // The hub driver reads the port from the input buffer, so it must be in place before the
    // request; the reply then overwrites the same structure.
    head.ConnectionIndex = port;
    if (!Request(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, &head, sizeof head, &head, sizeof head)) return false;
    name.clear();
    // A port without a named hub behind it is a success with an empty name, not a failure.
    if (!win32::NameFollows(head.ActualLength, sizeof head)) return true;
    win32::ZeroBuffer buffer(head.ActualLength);
    if (!buffer) return false;
    auto* full = buffer.As<USB_NODE_CONNECTION_NAME>();
    full->ConnectionIndex = port;
    if (!Request(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, full, head.ActualLength, full, head.ActualLength))
        return false;
    name = win32::NameInReply(buffer.As<BYTE>(), buffer.Size(), win32::kConnectionNameLengthAt,
                              win32::kConnectionNameTextAt);
    return true;
}

// Asks the hub for a string descriptor of the device on the given port, so the device itself is
// never opened. answer is assigned only when the request succeeds.
bool Win32Usb::StringDescriptor(UsbDeviceHandle hub, std::uint32_t port, std::uint8_t index, std::uint16_t language,
                                UsbDescriptorAnswer& answer) {
    alignas(ULONG) BYTE buffer[kDescriptorBufferSize] = {};
    auto* request = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(buffer);
    request->ConnectionIndex = port;
    // Type in the high byte, index in the low one: index 2 gives (3 << 8) | 2 = 0x0302. By the USB
    // standard, index 0 asks for the list of supported language identifiers instead of a text.
    request->SetupPacket.wValue = static_cast<USHORT>((kStringDescriptorType << 8) | index);
    request->SetupPacket.wIndex = language;
    // Counts only the answer, not the 12-byte request header in front of it. A descriptor's own
    // length field is one byte, so 255 covers the longest one.
    request->SetupPacket.wLength = static_cast<USHORT>(kDescriptorAnswerSize);
    DWORD returned = 0;
    if (!Request(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer, sizeof buffer, buffer, sizeof buffer,
                 &returned))
        return false;
    // The returned count goes along because the buffer is always 267 bytes, while the driver may
    // have filled only part of it.
    answer = win32::DescriptorAnswerFromReply(buffer, sizeof buffer, returned);
    return true;
}

void Win32Usb::CloseDevice(UsbDeviceHandle device) { CloseHandle(win32::Native(device)); }

// Accepts the null set of a failed OpenHostControllers, so a caller may close without checking
// first.
void Win32Usb::CloseHostControllers(ControllerSet set) {
    if (set) SetupDiDestroyDeviceInfoList(Set(set));
}

void Win32Usb::ReportEnumerationError(unsigned long code) {
    // The code is printed as a signed number, so a value with the top bit set comes out negative:
    // 0xE000020B prints as -536870389.
    std::printf("error_code = %d \n", static_cast<int>(code));
    // Flushed at once, so the line is not left in the buffer when standard output is a pipe or a
    // file.
    std::fflush(stdout);
}

} // namespace rz740

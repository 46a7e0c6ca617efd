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

#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {

namespace {

// GUID_DEVINTERFACE_USB_HOST_CONTROLLER, {3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}.
constexpr GUID kHostControllerInterface = {
    0x3abf6f2d, 0x71c4, 0x462a, {0x8a, 0x92, 0x1e, 0x68, 0x61, 0xe6, 0xaf, 0x27}};

// The published layouts of the requests, as the hub driver expects them.
static_assert(sizeof(USB_ROOT_HUB_NAME) == 6, "USB_ROOT_HUB_NAME is 6 bytes");
static_assert(sizeof(USB_NODE_INFORMATION) == 76, "USB_NODE_INFORMATION is 76 bytes");
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 10, "USB_NODE_CONNECTION_NAME is 10 bytes");
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == 12, "USB_DESCRIPTOR_REQUEST is 12 bytes");
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "USB_DEVICE_DESCRIPTOR is 18 bytes");
static_assert(sizeof(USB_PIPE_INFO) == 11, "USB_PIPE_INFO is 11 bytes");
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) == 35, "the fixed part of the connection information");
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == 35, "the fixed part of the older connection information");

// A connection-information request with room for 30 pipe entries.
constexpr DWORD kConnectionBufferSize = sizeof(USB_NODE_CONNECTION_INFORMATION_EX) + 30 * sizeof(USB_PIPE_INFO);
static_assert(kConnectionBufferSize == 365, "the connection buffer is 365 bytes");

// A string-descriptor request and 255 bytes behind it for the answer.
constexpr DWORD kDescriptorAnswerSize = 255;
constexpr DWORD kDescriptorBufferSize = sizeof(USB_DESCRIPTOR_REQUEST) + kDescriptorAnswerSize;
static_assert(kDescriptorBufferSize == 267, "the descriptor buffer is 267 bytes");
static_assert(sizeof(UsbDescriptorAnswer::data) == kDescriptorAnswerSize, "the seam's answer holds the 255 bytes");

constexpr USHORT kStringDescriptorType = 3;

HDEVINFO Set(UsbApi::ControllerSet set) { return win32::Native(set); }

// One synchronous control request; false when it fails.
bool Request(UsbDeviceHandle device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned = nullptr) {
    DWORD got = 0;
    BOOL ok = DeviceIoControl(win32::Native(device), code, in, inSize, out, outSize, &got, nullptr);
    if (returned) *returned = got;
    return ok != FALSE;
}

// The name behind the fixed members of a returned buffer: whole units up to the NUL, never past the buffer.
std::u16string NameIn(const win32::ZeroBuffer& buffer, std::size_t nameOffset) {
    if (buffer.Size() <= nameOffset) return {};
    const auto* name = reinterpret_cast<const wchar_t*>(buffer.As<BYTE>() + nameOffset);
    return win32::WideText(name, (buffer.Size() - nameOffset) / sizeof(wchar_t));
}

// A device descriptor from the packed request layout into the seam's record.
UsbDeviceDescriptor ToDescriptor(const USB_DEVICE_DESCRIPTOR& d) {
    UsbDeviceDescriptor out{};
    out.bLength = d.bLength;
    out.bDescriptorType = d.bDescriptorType;
    out.bcdUSB = d.bcdUSB;
    out.bDeviceClass = d.bDeviceClass;
    out.bDeviceSubClass = d.bDeviceSubClass;
    out.bDeviceProtocol = d.bDeviceProtocol;
    out.bMaxPacketSize0 = d.bMaxPacketSize0;
    out.idVendor = d.idVendor;
    out.idProduct = d.idProduct;
    out.bcdDevice = d.bcdDevice;
    out.iManufacturer = d.iManufacturer;
    out.iProduct = d.iProduct;
    out.iSerialNumber = d.iSerialNumber;
    out.bNumConfigurations = d.bNumConfigurations;
    return out;
}

// One connection-information request (either code; both layouts agree on the members read).
template <typename Info>
bool QueryConnection(UsbDeviceHandle hub, DWORD code, std::uint32_t port, UsbConnection& info) {
    static_assert(offsetof(Info, ConnectionStatus) + sizeof(USB_CONNECTION_STATUS) <= kConnectionBufferSize, "fits");
    alignas(ULONG) BYTE buffer[kConnectionBufferSize] = {};
    auto* request = reinterpret_cast<Info*>(buffer);
    request->ConnectionIndex = port;
    if (!Request(hub, code, buffer, sizeof buffer, buffer, sizeof buffer)) return false;
    info.deviceDescriptor = ToDescriptor(request->DeviceDescriptor);
    info.deviceIsHub = request->DeviceIsHub != FALSE;
    info.connectionStatus = static_cast<std::uint32_t>(request->ConnectionStatus);
    return true;
}

} // namespace

UsbApi::ControllerSet Win32Usb::OpenHostControllers() {
    return win32::SetOrNull<ControllerSet>(SetupDiGetClassDevsW(&kHostControllerInterface, nullptr, nullptr,
                                                 DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
}

ControllerLookup Win32Usb::HostControllerAt(ControllerSet set, std::uint32_t index, unsigned long& osError) {
    SP_DEVICE_INTERFACE_DATA iface;
    if (win32::InterfaceAt(Set(set), kHostControllerInterface, index, iface)) return ControllerLookup::kFound;
    DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_ITEMS) return ControllerLookup::kPastTheLast;
    osError = error;
    return ControllerLookup::kFailed;
}

bool Win32Usb::HostControllerPath(ControllerSet set, std::uint32_t index, std::u16string& path) {
    SP_DEVICE_INTERFACE_DATA iface;
    if (!win32::InterfaceAt(Set(set), kHostControllerInterface, index, iface)) return false;
    return win32::ReadInterfaceDetail(Set(set), iface, path, nullptr);
}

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
    name.clear();
    if (head.ActualLength <= sizeof head) return true;
    win32::ZeroBuffer buffer(head.ActualLength);
    if (!buffer) return false;
    auto* full = buffer.As<USB_ROOT_HUB_NAME>();
    if (!Request(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, full, head.ActualLength)) return false;
    if (full->ActualLength != 0) name = NameIn(buffer, offsetof(USB_ROOT_HUB_NAME, RootHubName));
    return true;
}

bool Win32Usb::HubPortCount(UsbDeviceHandle hub, int& ports) {
    USB_NODE_INFORMATION node = {};
    if (!Request(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node, sizeof node)) return false;
    ports = node.u.HubInformation.HubDescriptor.bNumberOfPorts;
    return true;
}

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
    head.ConnectionIndex = port;
    if (!Request(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, &head, sizeof head, &head, sizeof head)) return false;
    name.clear();
    if (head.ActualLength <= sizeof head) return true;
    win32::ZeroBuffer buffer(head.ActualLength);
    if (!buffer) return false;
    auto* full = buffer.As<USB_NODE_CONNECTION_NAME>();
    full->ConnectionIndex = port;
    if (!Request(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, full, head.ActualLength, full, head.ActualLength))
        return false;
    if (full->ActualLength != 0) name = NameIn(buffer, offsetof(USB_NODE_CONNECTION_NAME, NodeName));
    return true;
}

bool Win32Usb::StringDescriptor(UsbDeviceHandle hub, std::uint32_t port, std::uint8_t index, std::uint16_t language,
                                UsbDescriptorAnswer& answer) {
    alignas(ULONG) BYTE buffer[kDescriptorBufferSize] = {};
    auto* request = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(buffer);
    request->ConnectionIndex = port;
    request->SetupPacket.wValue = static_cast<USHORT>((kStringDescriptorType << 8) | index);
    request->SetupPacket.wIndex = language;
    request->SetupPacket.wLength = static_cast<USHORT>(kDescriptorAnswerSize);
    DWORD returned = 0;
    if (!Request(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer, sizeof buffer, buffer, sizeof buffer,
                 &returned))
        return false;
    // The driver counts the request in front of the descriptor.
    answer.length = returned >= sizeof(USB_DESCRIPTOR_REQUEST) ? returned - sizeof(USB_DESCRIPTOR_REQUEST) : 0;
    std::memcpy(answer.data, buffer + sizeof(USB_DESCRIPTOR_REQUEST), kDescriptorAnswerSize);
    return true;
}

void Win32Usb::CloseDevice(UsbDeviceHandle device) { CloseHandle(win32::Native(device)); }

void Win32Usb::CloseHostControllers(ControllerSet set) {
    if (set) SetupDiDestroyDeviceInfoList(Set(set));
}

void Win32Usb::ReportEnumerationError(unsigned long code) {
    std::printf("error_code = %d \n", static_cast<int>(code));
    std::fflush(stdout);
}

} // namespace rz740

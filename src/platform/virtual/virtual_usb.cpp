/*
 * Simulates the USB tree of host controllers, hubs and ports that an enumeration walks. A caller
 * opens the controller set, takes each controller's path, opens it for its root hub's name, then
 * opens hubs by name and queries their ports. Handles carry an index into the machine's controller
 * or hub list, and each query looks it up again. String requests are answered from the device on
 * the port as raw descriptor bytes, with scripted answers going first.
 */
#include "platform/virtual/virtual_seams.h"

#include <cstdio>
#include <cstring>

namespace rz740 {

using Kind = VirtualMachine::HandleKind;

namespace {

constexpr unsigned long kVirtualFailure = 31; // ERROR_GEN_FAILURE

// A string descriptor: bLength, type 3, UTF-16LE text (cut to fit 255 bytes).
std::vector<std::uint8_t> DescriptorBytes(const std::u16string& text) {
    // 126 units make 2 + 252 = 254 bytes; one more would make 256, which the one-byte length
    // cannot hold.
    std::size_t units = text.size() < 126 ? text.size() : 126;
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * units), 3};
    for (std::size_t i = 0; i < units; ++i) {
        // Low byte first: the text "A" becomes 4, 3, 0x41, 0.
        bytes.push_back(static_cast<std::uint8_t>(text[i] & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(text[i] >> 8));
    }
    return bytes;
}

// A language list has the layout of a string descriptor with ids in place of characters, so 0x0409
// alone becomes 4, 3, 9, 4.
std::vector<std::uint8_t> LanguageListBytes(const std::vector<std::uint16_t>& languages) {
    std::u16string units(languages.begin(), languages.end());
    return DescriptorBytes(units);
}

// The bytes a device answers for (index, language) and the count it reports
// (-1: the request and the bytes); false when it has no such descriptor.
bool AnswerBytes(const VirtualUsbDevice& d, std::uint8_t index, std::uint16_t language,
                 std::vector<std::uint8_t>& bytes, std::int64_t& returned) {
    // Looked at first, so a raw answer overrides the device's strings and language list, even when
    // answersLanguageList is off.
    for (const VirtualRawAnswer& raw : d.rawAnswers) {
        if (raw.index != index || raw.language != language) continue;
        bytes = raw.bytes;
        returned = raw.bytesReturned;
        return true;
    }
    returned = -1;
    if (index == 0) {
        // Index 0 holds the language list and is answered only for language 0.
        if (language != 0 || !d.answersLanguageList) return false;
        bytes = LanguageListBytes(d.languages);
        return true;
    }
    for (const VirtualString& s : d.strings) {
        if (s.index != index || s.language != language) continue;
        bytes = DescriptorBytes(s.text);
        return true;
    }
    return false;
}

bool AnswerOf(const VirtualUsbDevice& d, std::uint8_t index, std::uint16_t language, UsbDescriptorAnswer& answer) {
    std::vector<std::uint8_t> bytes;
    std::int64_t returned = -1;
    if (!AnswerBytes(d, index, language, bytes, returned)) return false;
    // Cut to the answer's buffer; without a scripted count, the reported length follows this cut
    // size.
    std::size_t n = bytes.size() < sizeof answer.data ? bytes.size() : sizeof answer.data;
    if (n > 0) std::memcpy(answer.data, bytes.data(), n);
    // The driver's count includes the request in front of the descriptor.
    std::int64_t full = returned >= 0 ? returned : static_cast<std::int64_t>(kVirtualRequestSize + n);
    std::uint32_t counted = static_cast<std::uint32_t>(full);
    // Takes the request's size off again, so a 4-byte descriptor gives length 4. A count smaller
    // than the request gives 0, where the unsigned subtraction would wrap. A scripted count sets
    // the length whatever number of bytes was copied.
    answer.length = counted >= kVirtualRequestSize ? counted - kVirtualRequestSize : 0;
    return true;
}

} // namespace

UsbApi::ControllerSet VirtualUsb::OpenHostControllers() {
    if (m_.Called("usb.OpenHostControllers")) return nullptr;
    return m_.OpenHandle<ControllerSet>(Kind::UsbSet, 0);
}

ControllerLookup VirtualUsb::HostControllerAt(ControllerSet set, std::uint32_t index, unsigned long& osError) {
    if (m_.Called("usb.HostControllerAt")) {
        osError = kVirtualFailure;
        return ControllerLookup::kFailed;
    }
    std::size_t unused;
    if (!m_.Lookup(set, Kind::UsbSet, unused)) {
        osError = 6; // ERROR_INVALID_HANDLE
        return ControllerLookup::kFailed;
    }
    if (index < m_.hostControllers.size()) return ControllerLookup::kFound;
    // The configured end code decides how the walk stops: this value is the normal end, any other
    // is a failure passed on in osError. The other two outcomes leave osError alone.
    if (m_.controllerEnumerationEnd == kVirtualNoMoreItems) return ControllerLookup::kPastTheLast;
    osError = m_.controllerEnumerationEnd;
    return ControllerLookup::kFailed;
}

bool VirtualUsb::HostControllerPath(ControllerSet set, std::uint32_t index, std::u16string& path) {
    if (m_.Called("usb.HostControllerPath")) return false;
    std::size_t unused;
    if (!m_.Lookup(set, Kind::UsbSet, unused) || index >= m_.hostControllers.size()) return false;
    if (m_.hostControllers[index].failDetail) return false;
    path = m_.hostControllers[index].path;
    return true;
}

UsbDeviceHandle VirtualUsb::OpenDevice(const std::u16string& path) {
    if (m_.Called("usb.OpenDevice")) return nullptr;
    for (std::size_t i = 0; i < m_.hostControllers.size(); ++i)
        if (m_.hostControllers[i].path == path)
            return m_.hostControllers[i].refuseOpen ? nullptr : m_.OpenHandle<UsbDeviceHandle>(Kind::UsbController, i);
    constexpr std::u16string_view kPrefix = u"\\\\.\\";
    std::size_t hub;
    if (path.compare(0, kPrefix.size(), kPrefix) == 0 && m_.FindHub(std::u16string_view(path).substr(kPrefix.size()), hub))
        return m_.hubs[hub].refuseOpen ? nullptr : m_.OpenHandle<UsbDeviceHandle>(Kind::UsbHub, hub);
    return nullptr;
}

bool VirtualUsb::RootHubName(UsbDeviceHandle controller, std::u16string& name) {
    if (m_.Called("usb.RootHubName")) return false;
    std::size_t i;
    // The lookup gives back the index stored when the controller was opened; the range test covers
    // a list that has since become shorter.
    if (!m_.Lookup(controller, Kind::UsbController, i) || i >= m_.hostControllers.size()) return false;
    if (m_.hostControllers[i].failRootHubName) return false;
    name = m_.hostControllers[i].rootHub;
    return true;
}

bool VirtualUsb::HubPortCount(UsbDeviceHandle hub, int& ports) {
    if (m_.Called("usb.HubPortCount")) return false;
    std::size_t i;
    if (!m_.Lookup(hub, Kind::UsbHub, i) || i >= m_.hubs.size() || m_.hubs[i].failNodeInfo) return false;
    const VirtualHub& h = m_.hubs[i];
    // A reported count of 0 or more replaces the real one. With 7 reported and 4 ports present,
    // Port still refuses ports 5 to 7.
    ports = h.reportedPortCount >= 0 ? h.reportedPortCount : static_cast<int>(h.ports.size());
    return true;
}

const VirtualHubPort* VirtualUsb::Port(UsbDeviceHandle hub, std::uint32_t port, std::size_t* hubIndex) {
    std::size_t i;
    if (!m_.Lookup(hub, Kind::UsbHub, i) || i >= m_.hubs.size()) return nullptr;
    // Ports count from 1, so port 1 is element 0, and 0 must be refused before the subtraction
    // below.
    if (port < 1 || port > m_.hubs[i].ports.size()) return nullptr;
    if (hubIndex) *hubIndex = i;
    // Points into the machine's own list, so it must not be kept across a change to that list.
    return &m_.hubs[i].ports[port - 1];
}

// The extended flag only selects which failure switch applies; both queries report the same data,
// and a failure leaves info unchanged.
bool VirtualUsb::Connection(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info, bool extended) {
    const VirtualHubPort* p = Port(hub, port);
    if (!p || (extended ? p->failConnectionInfoEx : p->failConnectionInfo)) return false;
    info = UsbConnection{};
    if (p->device) info.deviceDescriptor = p->device->descriptor;
    // A port counts as a hub by its hub name, not by its device's descriptor.
    info.deviceIsHub = !p->hubName.empty();
    info.connectionStatus = p->connectionStatus;
    return true;
}

bool VirtualUsb::ConnectionInfoEx(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) {
    if (m_.Called("usb.ConnectionInfoEx")) return false;
    return Connection(hub, port, info, true);
}

bool VirtualUsb::ConnectionInfo(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) {
    if (m_.Called("usb.ConnectionInfo")) return false;
    return Connection(hub, port, info, false);
}

bool VirtualUsb::HubNameOnPort(UsbDeviceHandle hub, std::uint32_t port, std::u16string& name) {
    if (m_.Called("usb.HubNameOnPort")) return false;
    const VirtualHubPort* p = Port(hub, port);
    if (!p || p->failHubName) return false;
    // A port without a hub succeeds with an empty name; only a bad port or the failure switch
    // gives false.
    name = p->hubName;
    return true;
}

bool VirtualUsb::StringDescriptor(UsbDeviceHandle hub, std::uint32_t port, std::uint8_t index, std::uint16_t language,
                                  UsbDescriptorAnswer& answer) {
    if (m_.Called("usb.StringDescriptor")) return false;
    std::size_t hubIndex = 0;
    const VirtualHubPort* p = Port(hub, port, &hubIndex);
    if (!p || !p->device) return false;
    // Logged once the port is known to have a device, but before the failing indices are checked,
    // so refused requests show up too while those to empty ports do not.
    m_.stringRequests.push_back({m_.hubs[hubIndex].name, port, index, language});
    if (p->device->failingIndices.count(index)) return false;
    // Reset first, because AnswerOf writes only the bytes it copies and the length.
    answer = UsbDescriptorAnswer{};
    return AnswerOf(*p->device, index, language, answer);
}

void VirtualUsb::CloseDevice(UsbDeviceHandle device) {
    m_.Called("usb.CloseDevice");
    Kind kind = Kind::UsbHub;
    // Controllers and hubs share one handle type, so the kind is asked for before closing. A
    // handle whose kind is not found is closed as a hub.
    if (m_.KindOf(device, kind) && kind == Kind::UsbController) m_.CloseHandle(device, Kind::UsbController);
    else m_.CloseHandle(device, Kind::UsbHub);
}

void VirtualUsb::CloseHostControllers(ControllerSet set) {
    m_.Called("usb.CloseHostControllers");
    m_.CloseHandle(set, Kind::UsbSet);
}

void VirtualUsb::ReportEnumerationError(unsigned long code) {
    m_.Called("usb.ReportEnumerationError");
    char line[40];
    // The code is printed as signed, so 0xFFFFFFFF appears as -1. The longest line takes 27 bytes
    // with its NUL and fits the buffer.
    std::snprintf(line, sizeof line, "error_code = %d \n", static_cast<int>(code));
    m_.printed.emplace_back(line);
    if (m_.echoPrinted) std::fputs(line, stdout);
}

} // namespace rz740

/*
 * Answers the HID and text seams from the data and switches of a VirtualMachine. Methods count
 * themselves through Called, which also tells whether a failure was requested. An interface set
 * handle is needed to read a path, OpenDevice turns that path into a device handle, and ReadString
 * follows that handle back to the interface's strings.
 */
#include "platform/virtual/virtual_seams.h"

#include "platform/stub/stub_platform.h"

namespace rz740 {

using Kind = VirtualMachine::HandleKind;


HidApi::InterfaceSet VirtualHid::OpenInterfaces() {
    if (m_.Called("hid.OpenInterfaces")) return nullptr;
    return m_.OpenHandle<InterfaceSet>(Kind::HidSet, 0);
}

bool VirtualHid::InterfaceDetail(InterfaceSet set, std::uint32_t index, std::u16string& path, Guid& setupClass) {
    if (m_.Called("hid.InterfaceDetail")) return false;
    std::size_t unused;
    if (!m_.Lookup(set, Kind::HidSet, unused)) return false;
    for (const VirtualHidInterface& i : m_.hidInterfaces) {
        // Compares the stored index, not the position in the vector, so a gap in the numbering
        // answers false just as an index past the end does.
        if (i.index != index) continue;
        if (i.failDetail) return false;
        path = i.path;
        setupClass = i.setupClass;
        return true;
    }
    return false;
}

HidDeviceHandle VirtualHid::OpenDevice(const std::u16string& path) {
    // Recorded before the failure check, so that refused and unmatched opens appear in the list
    // too.
    m_.hidOpened.push_back(path);
    if (m_.Called("hid.OpenDevice")) return nullptr;
    for (std::size_t i = 0; i < m_.hidInterfaces.size(); ++i) {
        if (m_.hidInterfaces[i].path != path) continue;
        if (m_.hidInterfaces[i].refuseOpen) return nullptr;
        // The handle remembers the position in hidInterfaces, so reordering that vector while the
        // handle is open would make it name another interface.
        return m_.OpenHandle<HidDeviceHandle>(Kind::HidDevice, i);
    }
    return nullptr;
}

bool VirtualHid::ReadString(HidDeviceHandle device, HidString which, std::u16string& text) {
    if (m_.Called("hid.ReadString")) return false;
    std::size_t i;
    if (!m_.Lookup(device, Kind::HidDevice, i) || i >= m_.hidInterfaces.size()) return false;
    const VirtualHidInterface& hid = m_.hidInterfaces[i];
    const std::optional<std::u16string>& s = which == HidString::Manufacturer ? hid.manufacturer
                                             : which == HidString::Product    ? hid.product
                                                                              : hid.serialNumber;
    if (!s) return false;
    // 255 bytes hold 127 whole units, and one is the NUL, which leaves 126; a 130-unit string
    // loses its last four.
    text = s->substr(0, 126); // a 255-byte buffer keeps its last unit a NUL
    return true;
}

void VirtualHid::CloseDevice(HidDeviceHandle device) {
    // The result is ignored on purpose: a close is counted but still releases the handle, even
    // when its name is in the failing set.
    m_.Called("hid.CloseDevice");
    m_.CloseHandle(device, Kind::HidDevice);
}

void VirtualHid::CloseInterfaces(InterfaceSet set) {
    m_.Called("hid.CloseInterfaces");
    m_.CloseHandle(set, Kind::HidSet);
}

// ---- Text ---------------------------------------------------------------------

std::string VirtualText::ToAnsi(std::u16string_view text) {
    if (m_.Called("text.ToAnsi")) return {};
    return AsciiText(text);
}

} // namespace rz740

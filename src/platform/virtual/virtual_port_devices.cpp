/*
 * Answers the port-device queries from the machine's list of port nodes. OpenPresentPorts hands
 * out a set handle, the queries take that handle with an index into the list, and Close gives the
 * handle back. Each public call is first announced to the machine, whose true answer makes an open
 * or a query fail.
 */
#include "platform/virtual/virtual_seams.h"

namespace rz740 {

using Kind = VirtualMachine::HandleKind;

PortDeviceApi::DeviceSet VirtualPortDevices::OpenPresentPorts() {
    if (m_.Called("ports.OpenPresentPorts")) return nullptr;
    return m_.OpenHandle<DeviceSet>(Kind::PortSet, 0);
}

const VirtualPortNode* VirtualPortDevices::Node(DeviceSet set, std::uint32_t index) {
    std::size_t unused;
    if (!m_.Lookup(set, Kind::PortSet, unused) || index >= m_.portNodes.size()) return nullptr;
    return &m_.portNodes[index];
}

bool VirtualPortDevices::DeviceAt(DeviceSet set, std::uint32_t index) {
    if (m_.Called("ports.DeviceAt")) return false;
    return Node(set, index) != nullptr;
}

bool VirtualPortDevices::InstanceId(DeviceSet set, std::uint32_t index, std::u16string& id) {
    if (m_.Called("ports.InstanceId")) return false;
    const VirtualPortNode* node = Node(set, index);
    if (!node || node->failInstanceId) return false;
    // 254 characters and the closing NUL fill the buffer; a longer id is cut, not refused.
    id = node->instanceId.substr(0, 254); // a 255-character buffer
    return true;
}

bool VirtualPortDevices::LoadParentLookup() {
    if (m_.Called("ports.LoadParentLookup")) return false;
    return m_.parentLookupAvailable;
}

bool VirtualPortDevices::ParentId(DeviceSet set, std::uint32_t index, std::u16string& id) {
    // Cleared first, so every failure leaves id empty; InstanceId and FriendlyName leave the
    // caller's string as it was.
    id.clear();
    if (m_.Called("ports.ParentId")) return false;
    const VirtualPortNode* node = Node(set, index);
    if (!node || node->parentId.empty()) return false;
    // At two bytes a unit, 126 units and a NUL take 254 bytes; a 127th would need 256.
    id = node->parentId.substr(0, 126); // a 255-byte buffer
    return true;
}

bool VirtualPortDevices::FriendlyName(DeviceSet set, std::uint32_t index, std::u16string& name) {
    if (m_.Called("ports.FriendlyName")) return false;
    const VirtualPortNode* node = Node(set, index);
    if (!node || node->failFriendlyName) return false;
    name = node->friendlyName.substr(0, 126); // a 254-byte buffer
    return true;
}

void VirtualPortDevices::Close(DeviceSet set) {
    m_.Called("ports.Close");
    m_.CloseHandle(set, Kind::PortSet);
}

} // namespace rz740

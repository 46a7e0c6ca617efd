// The device-installation seam for present COM ports.
#pragma once

#include <cstdint>
#include <string>

namespace rz740 {

// A snapshot of the present COM-port device nodes; nullptr names none.
struct PortDeviceSetObject;
using PortDeviceSet = PortDeviceSetObject*;

// Each method but OpenPresentPorts and LoadParentLookup takes a set that
// OpenPresentPorts returned and Close has not released; indices count from 0.
// No method blocks or throws; text outputs are changed only on success
// unless the line says otherwise.
class PortDeviceApi {
public:
    using DeviceSet = PortDeviceSet;
    virtual ~PortDeviceApi() = default;
    // A snapshot of the present devices of the ports class. The caller owns
    // it and releases it with Close. nullptr when it cannot be obtained.
    virtual DeviceSet OpenPresentPorts() = 0;
    // Whether the set holds a device at index; false past the last one.
    virtual bool DeviceAt(DeviceSet set, std::uint32_t index) = 0;
    // The device's instance ID (at most 254 characters); false when it cannot be read.
    virtual bool InstanceId(DeviceSet set, std::uint32_t index, std::u16string& id) = 0;
    // Makes ParentId available; false when the system lacks the lookup. What
    // it loads is released by the next Close.
    virtual bool LoadParentLookup() = 0;
    // The parent device's instance ID (at most 127 characters); false, and id
    // empty, when there is no lookup or it fails.
    virtual bool ParentId(DeviceSet set, std::uint32_t index, std::u16string& id) = 0;
    // The friendly name (at most 127 characters); false when it cannot be read.
    virtual bool FriendlyName(DeviceSet set, std::uint32_t index, std::u16string& name) = 0;
    // Releases the set (nullptr allowed) and whatever LoadParentLookup loaded.
    virtual void Close(DeviceSet set) = 0;
};

} // namespace rz740

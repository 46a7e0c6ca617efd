// The device-installation seam for present COM ports.
#pragma once

#include <cstdint>
#include <string>

namespace rz740 {

class PortDeviceApi {
public:
    using DeviceSet = void*;
    virtual ~PortDeviceApi() = default;
    // The set of present devices of the ports class; nullptr when it cannot be obtained.
    virtual DeviceSet OpenPresentPorts() = 0;
    // Whether the set holds a device at index; false past the last one.
    virtual bool DeviceAt(DeviceSet set, std::uint32_t index) = 0;
    // The device's instance ID (255-character buffer); false when it cannot be read.
    virtual bool InstanceId(DeviceSet set, std::uint32_t index, std::u16string& id) = 0;
    // Looks up the parent-property function at run time; false when its module or the function is missing.
    virtual bool LoadParentLookup() = 0;
    // The parent device's instance ID (255-byte buffer); false, and id empty, when it cannot be read.
    virtual bool ParentId(DeviceSet set, std::uint32_t index, std::u16string& id) = 0;
    // The friendly name (254-byte buffer); false when it cannot be read.
    virtual bool FriendlyName(DeviceSet set, std::uint32_t index, std::u16string& name) = 0;
    // Releases the set and whatever LoadParentLookup loaded.
    virtual void Close(DeviceSet set) = 0;
};

} // namespace rz740

// The stub backend: every seam operation fails or finds nothing. Used where a
// build has no real platform layer, and as the base of partial test doubles.
#pragma once

#include "platform/platform.h"

namespace rz740 {

class StubSerial : public SerialApi {
public:
    OsHandle Open(const char*) override { return nullptr; }
    bool Configure(OsHandle, const SerialSettings&) override { return false; }
    void CloseHandleOnly(OsHandle) override {}
    void Purge(OsHandle, int) override {}
    long Write(OsHandle, const char*, unsigned long) override { return -1; }
    long Waiting(OsHandle) override { return -1; }
    long Read(OsHandle, char*, unsigned long) override { return -1; }
    void Close(OsHandle) override {}
    std::int64_t NowMilliseconds() override { return SteadyMilliseconds(); }
};

class StubPortDevices : public PortDeviceApi {
public:
    DeviceSet OpenPresentPorts() override { return nullptr; }
    bool DeviceAt(DeviceSet, std::uint32_t) override { return false; }
    bool InstanceId(DeviceSet, std::uint32_t, std::u16string&) override { return false; }
    bool LoadParentLookup() override { return false; }
    bool ParentId(DeviceSet, std::uint32_t, std::u16string&) override { return false; }
    bool FriendlyName(DeviceSet, std::uint32_t, std::u16string&) override { return false; }
    void Close(DeviceSet) override {}
};

class StubHid : public HidApi {
public:
    InterfaceSet OpenInterfaces() override { return nullptr; }
    bool InterfaceDetail(InterfaceSet, std::uint32_t, std::u16string&, Guid&) override { return false; }
    OsHandle OpenDevice(const std::u16string&) override { return nullptr; }
    bool ReadString(OsHandle, HidString, std::u16string&) override { return false; }
    void CloseDevice(OsHandle) override {}
    void CloseInterfaces(InterfaceSet) override {}
};

class StubUsb : public UsbApi {
public:
    ControllerSet OpenHostControllers() override { return nullptr; }
    bool HostControllerAt(ControllerSet, std::uint32_t, unsigned long& lastError) override {
        lastError = kErrorNoMoreItems;
        return false;
    }
    bool HostControllerPath(ControllerSet, std::uint32_t, std::u16string&) override { return false; }
    OsHandle OpenDevice(const std::u16string&) override { return nullptr; }
    bool RootHubName(OsHandle, std::u16string&) override { return false; }
    bool HubPortCount(OsHandle, int&) override { return false; }
    bool ConnectionInfoEx(OsHandle, std::uint32_t, UsbConnection&) override { return false; }
    bool ConnectionInfo(OsHandle, std::uint32_t, UsbConnection&) override { return false; }
    bool HubNameOnPort(OsHandle, std::uint32_t, std::u16string&) override { return false; }
    bool StringDescriptor(OsHandle, std::uint32_t, std::uint8_t, std::uint16_t, UsbDescriptorAnswer&) override {
        return false;
    }
    void CloseDevice(OsHandle) override {}
    void CloseHostControllers(ControllerSet) override {}
    void ReportEnumerationError(unsigned long) override {}
};

// UTF-16 to 8 bits: ASCII stays, every other code unit becomes '?'.
class StubText : public TextApi {
public:
    std::string ToAnsi(std::u16string_view text) override;
};

// A whole platform of stubs.
Platform& StubPlatform();

} // namespace rz740

// The Win32 implementations of the seams: each method makes exactly the
// kernel32, setupapi, hid and hub-control calls its seam contract names.
// One unit per seam; win32_system_platform.cpp gathers them into the
// Platform of the DLL.
#pragma once

#include "platform/platform.h"

namespace rz740 {

class Win32Serial : public SerialApi {
public:
    OsHandle Open(const char* devicePath) override;
    bool Configure(OsHandle port, const SerialSettings& settings) override;
    void CloseHandleOnly(OsHandle port) override;
    void Purge(OsHandle port, int which) override;
    long Write(OsHandle port, const char* bytes, unsigned long count) override;
    long Waiting(OsHandle port) override;
    long Read(OsHandle port, char* destination, unsigned long count) override;
    void Close(OsHandle port) override;
    std::int64_t NowMilliseconds() override;
};

class Win32PortDevices : public PortDeviceApi {
public:
    DeviceSet OpenPresentPorts() override;
    bool DeviceAt(DeviceSet set, std::uint32_t index) override;
    bool InstanceId(DeviceSet set, std::uint32_t index, std::u16string& id) override;
    bool LoadParentLookup() override;
    bool ParentId(DeviceSet set, std::uint32_t index, std::u16string& id) override;
    bool FriendlyName(DeviceSet set, std::uint32_t index, std::u16string& name) override;
    void Close(DeviceSet set) override;

private:
    // No destructor frees the module: FreeLibrary must not run while the DLL unloads.
    void UnloadParentLookup();
    void* module_ = nullptr;      // setupapi.dll, loaded by LoadParentLookup
    void* parentLookup_ = nullptr; // its SetupDiGetDevicePropertyW
};

class Win32Hid : public HidApi {
public:
    InterfaceSet OpenInterfaces() override;
    bool InterfaceDetail(InterfaceSet set, std::uint32_t index, std::u16string& path, Guid& setupClass) override;
    OsHandle OpenDevice(const std::u16string& path) override;
    bool ReadString(OsHandle device, HidString which, std::u16string& text) override;
    void CloseDevice(OsHandle device) override;
    void CloseInterfaces(InterfaceSet set) override;

private:
    Guid hidClass_{}; // the HID interface class, asked for once per set
};

class Win32Usb : public UsbApi {
public:
    ControllerSet OpenHostControllers() override;
    bool HostControllerAt(ControllerSet set, std::uint32_t index, unsigned long& lastError) override;
    bool HostControllerPath(ControllerSet set, std::uint32_t index, std::u16string& path) override;
    OsHandle OpenDevice(const std::u16string& path) override;
    bool RootHubName(OsHandle controller, std::u16string& name) override;
    bool HubPortCount(OsHandle hub, int& ports) override;
    bool ConnectionInfoEx(OsHandle hub, std::uint32_t port, UsbConnection& info) override;
    bool ConnectionInfo(OsHandle hub, std::uint32_t port, UsbConnection& info) override;
    bool HubNameOnPort(OsHandle hub, std::uint32_t port, std::u16string& name) override;
    bool StringDescriptor(OsHandle hub, std::uint32_t port, std::uint8_t index, std::uint16_t language,
                          UsbDescriptorAnswer& answer) override;
    void CloseDevice(OsHandle device) override;
    void CloseHostControllers(ControllerSet set) override;
    void ReportEnumerationError(unsigned long code) override;
};

class Win32Text : public TextApi {
public:
    std::string ToAnsi(std::u16string_view text) override;
};

// The five Win32 seams as one Platform.
Platform& Win32Platform();

} // namespace rz740

// The seams of the virtual machine; each reads the machine's data and counts its calls.
#pragma once

#include "platform/virtual/virtual_machine.h"

namespace rz740 {

class VirtualPortDevices : public PortDeviceApi {
public:
    explicit VirtualPortDevices(VirtualMachine& m) : m_(m) {}
    DeviceSet OpenPresentPorts() override;
    bool DeviceAt(DeviceSet set, std::uint32_t index) override;
    bool InstanceId(DeviceSet set, std::uint32_t index, std::u16string& id) override;
    bool LoadParentLookup() override;
    bool ParentId(DeviceSet set, std::uint32_t index, std::u16string& id) override;
    bool FriendlyName(DeviceSet set, std::uint32_t index, std::u16string& name) override;
    void Close(DeviceSet set) override;

private:
    // The node at index of an open set; nullptr otherwise.
    const VirtualPortNode* Node(DeviceSet set, std::uint32_t index);
    VirtualMachine& m_;
};

class VirtualHid : public HidApi {
public:
    explicit VirtualHid(VirtualMachine& m) : m_(m) {}
    InterfaceSet OpenInterfaces() override;
    bool InterfaceDetail(InterfaceSet set, std::uint32_t index, std::u16string& path, Guid& setupClass) override;
    HidDeviceHandle OpenDevice(const std::u16string& path) override;
    bool ReadString(HidDeviceHandle device, HidString which, std::u16string& text) override;
    void CloseDevice(HidDeviceHandle device) override;
    void CloseInterfaces(InterfaceSet set) override;

private:
    VirtualMachine& m_;
};

class VirtualUsb : public UsbApi {
public:
    explicit VirtualUsb(VirtualMachine& m) : m_(m) {}
    ControllerSet OpenHostControllers() override;
    ControllerLookup HostControllerAt(ControllerSet set, std::uint32_t index, unsigned long& osError) override;
    bool HostControllerPath(ControllerSet set, std::uint32_t index, std::u16string& path) override;
    UsbDeviceHandle OpenDevice(const std::u16string& path) override;
    bool RootHubName(UsbDeviceHandle controller, std::u16string& name) override;
    bool HubPortCount(UsbDeviceHandle hub, int& ports) override;
    bool ConnectionInfoEx(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) override;
    bool ConnectionInfo(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) override;
    bool HubNameOnPort(UsbDeviceHandle hub, std::uint32_t port, std::u16string& name) override;
    bool StringDescriptor(UsbDeviceHandle hub, std::uint32_t port, std::uint8_t index, std::uint16_t language,
                          UsbDescriptorAnswer& answer) override;
    void CloseDevice(UsbDeviceHandle device) override;
    void CloseHostControllers(ControllerSet set) override;
    void ReportEnumerationError(unsigned long code) override;

private:
    // The port of an open hub handle; nullptr when the handle or the port number is not valid.
    const VirtualHubPort* Port(UsbDeviceHandle hub, std::uint32_t port, std::size_t* hubIndex = nullptr);
    bool Connection(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info, bool extended);
    VirtualMachine& m_;
};

// ASCII as is, every other code unit as '?'; stops at the first NUL.
class VirtualText : public TextApi {
public:
    explicit VirtualText(VirtualMachine& m) : m_(m) {}
    std::string ToAnsi(std::u16string_view text) override;

private:
    VirtualMachine& m_;
};

// The machine's environment and trace sinks as data (VirtualMachine::trace),
// or the host's own environment, standard error and files when fromHost.
class VirtualTrace : public TraceApi {
public:
    explicit VirtualTrace(VirtualMachine& m) : m_(m) {}
    bool Variable(const char* name, std::string& value) override;
    TraceSinkHandle OpenSink(const char* path) override;
    void Write(TraceSinkHandle sink, const char* bytes, std::size_t count) override;
    std::int64_t NowMicroseconds() override;

private:
    VirtualMachine& m_;
};

} // namespace rz740

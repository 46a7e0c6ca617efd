// The stub backend: every seam operation fails or finds nothing. Used where a
// build has no real platform layer, and as the base of partial test doubles.
#pragma once

#include "platform/platform.h"

namespace rz740 {

// Open hands out no handle, so the close and purge methods have nothing to release and stay empty,
// and the transfer methods answer with failure whatever handle they get. A partial test double
// overrides what it needs and inherits refusal for the rest.
class StubSerial : public SerialApi {
public:
    DevicePathRule PathRule() const override { return kWin32DevicePaths; }
    SerialPortHandle Open(const char*, OpenFailure* failure = nullptr) override {
        // The pointer is passed on unconditionally, so SetOpenFailure also receives null when the
        // caller leaves out the second argument.
        SetOpenFailure(failure, "no serial ports on this platform");
        return nullptr;
    }
    bool Configure(SerialPortHandle, const SerialSettings&) override { return false; }
    void CloseHandleOnly(SerialPortHandle) override {}
    void Purge(SerialPortHandle, int) override {}
    // The answer is -1 rather than 0, because 0 could be taken for a call that worked but moved no
    // bytes.
    long Write(SerialPortHandle, const char*, unsigned long) override { return -1; }
    long Waiting(SerialPortHandle) override { return -1; }
    long WaitReadable(SerialPortHandle, std::int64_t, std::uint32_t) override { return -1; }
    long Read(SerialPortHandle, char*, unsigned long) override { return -1; }
    void Close(SerialPortHandle) override {}
    bool CanonicalName(const char*, char*, std::size_t) override { return false; }
    // Time is not refused like the port operations: it comes from SteadyMilliseconds, so that code
    // measuring intervals does not see a frozen value.
    std::int64_t NowMilliseconds() override { return SteadyMilliseconds(); }
};

class StubPortDevices : public PortDeviceApi {
public:
    // A null set stands for no snapshot. A caller that goes on regardless gets false from DeviceAt
    // at index 0, so a loop that stops at the first false ends at once.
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
    HidDeviceHandle OpenDevice(const std::u16string&) override { return nullptr; }
    bool ReadString(HidDeviceHandle, HidString, std::u16string&) override { return false; }
    void CloseDevice(HidDeviceHandle) override {}
    void CloseInterfaces(InterfaceSet) override {}
};

class StubUsb : public UsbApi {
public:
    ControllerSet OpenHostControllers() override { return nullptr; }
    // Reports a normal end already at index 0, not kFailed. The seam requires an error code in the
    // last argument for kFailed, and there is none to give here, so that argument stays untouched.
    ControllerLookup HostControllerAt(ControllerSet, std::uint32_t, unsigned long&) override {
        return ControllerLookup::kPastTheLast;
    }
    bool HostControllerPath(ControllerSet, std::uint32_t, std::u16string&) override { return false; }
    UsbDeviceHandle OpenDevice(const std::u16string&) override { return nullptr; }
    // False leaves the name unchanged. Returning true with an empty name would mean something else
    // to the seam's callers: a controller that answered but names no root hub.
    bool RootHubName(UsbDeviceHandle, std::u16string&) override { return false; }
    bool HubPortCount(UsbDeviceHandle, int&) override { return false; }
    bool ConnectionInfoEx(UsbDeviceHandle, std::uint32_t, UsbConnection&) override { return false; }
    bool ConnectionInfo(UsbDeviceHandle, std::uint32_t, UsbConnection&) override { return false; }
    bool HubNameOnPort(UsbDeviceHandle, std::uint32_t, std::u16string&) override { return false; }
    bool StringDescriptor(UsbDeviceHandle, std::uint32_t, std::uint8_t, std::uint16_t, UsbDescriptorAnswer&) override {
        return false;
    }
    void CloseDevice(UsbDeviceHandle) override {}
    void CloseHostControllers(ControllerSet) override {}
    void ReportEnumerationError(unsigned long) override {}
};

// UTF-16 to 8 bits up to the first NUL: ASCII stays, every other code unit
// becomes '?'. The code page of the stub and the virtual machine.
std::string AsciiText(std::u16string_view text);

// Converts with AsciiText.
class StubText : public TextApi {
public:
    // An empty result here means that the text was empty or began with a NUL, although the seam
    // also uses an empty string to signal failure.
    std::string ToAnsi(std::u16string_view text) override;
};

// A whole platform of stubs.
Platform& StubPlatform();

} // namespace rz740

// The Win32 implementations of the seams: each method makes exactly the
// kernel32, setupapi, hid and hub-control calls its seam contract names.
// One unit per seam; win32_system_platform.cpp gathers them into the
// Platform of the DLL.
#pragma once

#include "platform/platform.h"

namespace rz740 {

// WaitReadable first looks at the port (ClearCommError) for the spin its
// caller gives, then sleeps in a one-byte ReadFile under the read time-outs
// that return at the first byte (ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier MAXDWORD, ReadTotalTimeoutConstant the time left
// to the deadline, at most kFirstByteBoundMs): the driver wakes the thread
// when a byte arrives, so the wait costs no processor time and does not
// depend on the system timer's resolution; only a time-out ends on a timer
// tick (up to 15.6 ms late on Windows before 10). The byte read is held and
// handed out first by the next Read. A port whose driver returns such a read
// empty long before its time-out does not honour that mode; it falls back to
// timed sleeps between looks, doubling from kFirstSleepMicroseconds to
// kLongestSleepMicroseconds on a waitable timer of its own (of high
// resolution where Windows has one, Windows 10 1803 and later; else whole
// timer ticks). Read never waits: it reads only bytes that a look found
// waiting. The port stays a synchronous handle: no overlapped I/O, no event
// wait, and the open flags are as before.
class Win32Serial : public SerialApi {
public:
    // How WaitReadable sleeps: in the first-byte read, or (for tests of the
    // fall-back, and ports whose driver ignores those time-outs) timed sleeps.
    enum class SleepMode { kFirstByteRead, kTimedSleeps };
    explicit Win32Serial(SleepMode mode = SleepMode::kFirstByteRead) : mode_(mode) {}

    DevicePathRule PathRule() const override { return kWin32DevicePaths; }
    static constexpr unsigned long kFirstByteBoundMs = 1000;
    static constexpr int kFirstSleepMicroseconds = 100;
    static constexpr int kLongestSleepMicroseconds = 1000;

    SerialPortHandle Open(const char* devicePath, OpenFailure* failure = nullptr) override;
    bool Configure(SerialPortHandle port, const SerialSettings& settings) override;
    void CloseHandleOnly(SerialPortHandle port) override;
    void Purge(SerialPortHandle port, int which) override;
    long Write(SerialPortHandle port, const char* bytes, unsigned long count) override;
    long Waiting(SerialPortHandle port) override;
    long WaitReadable(SerialPortHandle port, std::int64_t deadlineMs, std::uint32_t spinMicroseconds) override;
    long Read(SerialPortHandle port, char* destination, unsigned long count) override;
    void Close(SerialPortHandle port) override;
    // COM port names have no links: no other name.
    bool CanonicalName(const char*, char*, std::size_t) override { return false; }
    std::int64_t NowMilliseconds() override;
    std::int64_t NowMicroseconds() override;

    // The Win32 HANDLE behind an open port (tests read its settings back).
    static void* NativeHandle(SerialPortHandle port);
    // Whether the port sleeps in first-byte reads (false once it fell back).
    static bool SleepsInFirstByteReads(SerialPortHandle port);

private:
    SleepMode mode_;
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
    HidDeviceHandle OpenDevice(const std::u16string& path) override;
    bool ReadString(HidDeviceHandle device, HidString which, std::u16string& text) override;
    void CloseDevice(HidDeviceHandle device) override;
    void CloseInterfaces(InterfaceSet set) override;
};

class Win32Usb : public UsbApi {
public:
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
};

class Win32Text : public TextApi {
public:
    std::string ToAnsi(std::u16string_view text) override;
};

class Win32Trace : public TraceApi {
public:
    bool Variable(const char* name, std::string& value) override;
    TraceSinkHandle OpenSink(const char* path) override;
    void Write(TraceSinkHandle sink, const char* bytes, std::size_t count) override;
    std::int64_t NowMicroseconds() override;
};

// The six Win32 seams as one Platform.
Platform& Win32Platform();

} // namespace rz740

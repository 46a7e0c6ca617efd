// The present HID interfaces and their strings (setupapi, hid).
#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include "platform/win32/reply_decode.h"
#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {

namespace {

constexpr ULONG kStringBytes = 255;

HDEVINFO Set(HidApi::InterfaceSet set) { return win32::Native(set); }


using StringRequest = BOOLEAN(NTAPI*)(HANDLE, PVOID, ULONG);

// The hid call for each of the three strings.
StringRequest RequestFor(HidString which) {
    switch (which) {
    case HidString::Manufacturer: return HidD_GetManufacturerString;
    case HidString::Product: return HidD_GetProductString;
    case HidString::SerialNumber: return HidD_GetSerialNumberString;
    }
    return nullptr;
}

// The HID interface class; each call asks the system, so no call depends on an earlier one.
GUID HidClass() {
    GUID hid;
    HidD_GetHidGuid(&hid);
    return hid;
}

} // namespace

HidApi::InterfaceSet Win32Hid::OpenInterfaces() {
    GUID hid = HidClass();
    return win32::SetOrNull<InterfaceSet>(
        SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
}

bool Win32Hid::InterfaceDetail(InterfaceSet set, std::uint32_t index, std::u16string& path, Guid& setupClass) {
    SP_DEVICE_INTERFACE_DATA iface;
    if (!win32::InterfaceAt(Set(set), HidClass(), index, iface)) return false;
    GUID setup = {};
    if (!win32::ReadInterfaceDetail(Set(set), iface, path, &setup)) return false;
    setupClass = win32::ToGuid(setup);
    return true;
}

HidDeviceHandle Win32Hid::OpenDevice(const std::u16string& path) {
    HANDLE device = CreateFileW(win32::WidePath(path), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return win32::HandleOrNull<HidDeviceHandle>(device);
}

bool Win32Hid::ReadString(HidDeviceHandle device, HidString which, std::u16string& text) {
    StringRequest request = RequestFor(which);
    if (!request) return false;
    // 255 bytes for the device; the spare byte keeps the last whole unit inside the buffer.
    alignas(wchar_t) BYTE buffer[kStringBytes + 1] = {};
    if (!request(win32::Native(device), buffer, kStringBytes)) return false;
    text = win32::Utf16Units(buffer, kStringBytes);
    return true;
}

void Win32Hid::CloseDevice(HidDeviceHandle device) { CloseHandle(win32::Native(device)); }

void Win32Hid::CloseInterfaces(InterfaceSet set) {
    if (set) SetupDiDestroyDeviceInfoList(Set(set));
}

} // namespace rz740

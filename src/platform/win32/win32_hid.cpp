// The present HID interfaces and their strings (setupapi, hid).
#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <cstring>

#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {

namespace {

constexpr ULONG kStringBytes = 255;

HDEVINFO Set(HidApi::InterfaceSet set) { return static_cast<HDEVINFO>(set); }

static_assert(sizeof(GUID) == sizeof(Guid), "the seams' Guid has the Win32 layout");

GUID ToWin32(const Guid& guid) {
    GUID out;
    std::memcpy(&out, &guid, sizeof out);
    return out;
}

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

} // namespace

HidApi::InterfaceSet Win32Hid::OpenInterfaces() {
    GUID hid;
    HidD_GetHidGuid(&hid);
    hidClass_ = win32::ToGuid(hid);
    return win32::SetOrNull(SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
}

bool Win32Hid::InterfaceDetail(InterfaceSet set, std::uint32_t index, std::u16string& path, Guid& setupClass) {
    SP_DEVICE_INTERFACE_DATA iface;
    if (!win32::InterfaceAt(Set(set), ToWin32(hidClass_), index, iface)) return false;
    GUID setup = {};
    if (!win32::ReadInterfaceDetail(Set(set), iface, path, &setup)) return false;
    setupClass = win32::ToGuid(setup);
    return true;
}

OsHandle Win32Hid::OpenDevice(const std::u16string& path) {
    HANDLE device = CreateFileW(win32::WidePath(path), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return win32::HandleOrNull(device);
}

bool Win32Hid::ReadString(OsHandle device, HidString which, std::u16string& text) {
    StringRequest request = RequestFor(which);
    if (!request) return false;
    // 255 bytes for the device; the spare byte keeps the last whole unit inside the buffer.
    alignas(wchar_t) BYTE buffer[kStringBytes + 1] = {};
    if (!request(static_cast<HANDLE>(device), buffer, kStringBytes)) return false;
    text = win32::WideText(reinterpret_cast<const wchar_t*>(buffer), kStringBytes / sizeof(wchar_t));
    return true;
}

void Win32Hid::CloseDevice(OsHandle device) { CloseHandle(static_cast<HANDLE>(device)); }

void Win32Hid::CloseInterfaces(InterfaceSet set) {
    if (set) SetupDiDestroyDeviceInfoList(Set(set));
}

} // namespace rz740

// The present COM-port device nodes (setupapi). SetupDiGetDevicePropertyW is
// looked up at run time, so that the DLL loads where setupapi lacks it.
#include <windows.h>
#include <setupapi.h>

#include "platform/win32/reply_decode.h"
#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {

namespace {

// The ports setup class, {4D36E978-E325-11CE-BFC1-08002BE10318}.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// DEVPKEY_Device_Parent, {4340A6C5-93FA-4706-972C-7B648008A5A7}, property 8.
constexpr DEVPROPKEY kDeviceParentKey = {
    {0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};

// The three sizes are in different units because the setupapi calls differ.
// SetupDiGetDeviceInstanceIdW takes its size in characters, so 255 is a 510-byte buffer. The two
// property calls take bytes, so 254 bytes are room for 127 UTF-16 units.
constexpr DWORD kInstanceIdUnits = 255;     // characters
constexpr DWORD kParentIdBytes = 255;       // bytes
constexpr DWORD kFriendlyNameBytes = 254;   // bytes

using GetDevicePropertyW = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE,
                                         DWORD, PDWORD, DWORD);

HDEVINFO Set(PortDeviceApi::DeviceSet set) { return win32::Native(set); }

// The device information record of the device at index.
bool DeviceInfo(PortDeviceApi::DeviceSet set, std::uint32_t index, SP_DEVINFO_DATA& info) {
    // SetupDiEnumDeviceInfo fails unless cbSize already holds the record's size, so it is set
    // after the clearing and before the call.
    info = {};
    info.cbSize = sizeof info;
    return SetupDiEnumDeviceInfo(Set(set), index, &info) != FALSE;
}

} // namespace

PortDeviceApi::DeviceSet Win32PortDevices::OpenPresentPorts() {
    return win32::SetOrNull<DeviceSet>(SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT));
}

// False is how a caller walking up from index 0 learns that it has passed the last device; other
// failures look the same here.
bool Win32PortDevices::DeviceAt(DeviceSet set, std::uint32_t index) {
    SP_DEVINFO_DATA info;
    return DeviceInfo(set, index, info);
}

bool Win32PortDevices::InstanceId(DeviceSet set, std::uint32_t index, std::u16string& id) {
    SP_DEVINFO_DATA info;
    if (!DeviceInfo(set, index, info)) return false;
    wchar_t buffer[kInstanceIdUnits] = {};
    if (!SetupDiGetDeviceInstanceIdW(Set(set), &info, buffer, kInstanceIdUnits, nullptr)) return false;
    id = win32::WideText(buffer, kInstanceIdUnits);
    return true;
}

// Any module from an earlier call is released first, so that repeated calls do not pile up
// references. The members are set only once both steps succeed, so parentLookup_ is never set
// without the module that holds its code.
bool Win32PortDevices::LoadParentLookup() {
    UnloadParentLookup();
    HMODULE module = LoadLibraryW(L"setupapi.dll");
    if (!module) return false;
    FARPROC function = GetProcAddress(module, "SetupDiGetDevicePropertyW");
    if (!function) {
        FreeLibrary(module);
        return false;
    }
    module_ = module;
    parentLookup_ = reinterpret_cast<void*>(function);
    return true;
}

// Clears id before anything can fail, so false comes with an empty id; InstanceId and FriendlyName
// leave their output as it was. Without a successful LoadParentLookup it returns false and makes
// no call.
bool Win32PortDevices::ParentId(DeviceSet set, std::uint32_t index, std::u16string& id) {
    id.clear();
    SP_DEVINFO_DATA info;
    if (!parentLookup_ || !DeviceInfo(set, index, info)) return false;
    auto lookup = reinterpret_cast<GetDevicePropertyW>(parentLookup_);
    // Whole UTF-16 units of the 255-byte buffer, so the text ends inside it.
    alignas(wchar_t) BYTE buffer[kParentIdBytes + 1] = {};
    DEVPROPTYPE type = 0;
    if (!lookup(Set(set), &info, &kDeviceParentKey, &type, buffer, kParentIdBytes, nullptr, 0)) return false;
    id = win32::Utf16Units(buffer, kParentIdBytes);
    return true;
}

bool Win32PortDevices::FriendlyName(DeviceSet set, std::uint32_t index, std::u16string& name) {
    SP_DEVINFO_DATA info;
    if (!DeviceInfo(set, index, info)) return false;
    alignas(wchar_t) BYTE buffer[kFriendlyNameBytes] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(Set(set), &info, SPDRP_FRIENDLYNAME, nullptr, buffer,
                                           kFriendlyNameBytes, nullptr))
        return false;
    name = win32::Utf16Units(buffer, kFriendlyNameBytes);
    return true;
}

// The lookup goes even when set is null, so ParentId returns false after this until
// LoadParentLookup is called again.
void Win32PortDevices::Close(DeviceSet set) {
    if (set) SetupDiDestroyDeviceInfoList(Set(set));
    UnloadParentLookup();
}

// The pointer leads into the module, so both are cleared together. Nulling module_ also makes a
// second call harmless.
void Win32PortDevices::UnloadParentLookup() {
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
    parentLookup_ = nullptr;
}

} // namespace rz740

/*
 * Carries setupapi results over to the seams' types. An interface filled by InterfaceAt goes on to
 * ReadInterfaceDetail, which sizes a ZeroBuffer, has it filled and decodes the path from it.
 */
#include "platform/win32/win32_common.h"

#include <cstring>

#include "platform/win32/reply_decode.h"

namespace rz740::win32 {

static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == kInterfaceDetailPathAt,
              "the detail's path follows its DWORD size field");

std::u16string WideText(const wchar_t* units, std::size_t maxUnits) {
    std::size_t n = 0;
    while (n < maxUnits && units[n] != L'\0') ++n;
    return std::u16string(reinterpret_cast<const char16_t*>(units), n);
}

bool InterfaceAt(HDEVINFO set, const GUID& interfaceClass, DWORD index, SP_DEVICE_INTERFACE_DATA& iface) {
    iface = {};
    // SetupAPI checks cbSize to recognise the structure, so it is set after the clearing and
    // before the call.
    iface.cbSize = sizeof iface;
    return SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &iface) != FALSE;
}

bool ReadInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& iface, std::u16string& path, GUID* setupClass) {
    DWORD required = 0;
    // This call has no buffer and is expected to fail; only required matters, and it stays 0 if no
    // size came back.
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr);
    if (required < kInterfaceDetailFixedSize) return false;
    ZeroBuffer buffer(required);
    if (!buffer) return false;
    auto* detail = buffer.As<SP_DEVICE_INTERFACE_DETAIL_DATA_W>();
    // This is the size of the fixed structure, not of the whole buffer; the call rejects other
    // values.
    detail->cbSize = kInterfaceDetailFixedSize;
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof info;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, &info)) return false;
    path = DetailPathFromReply(buffer.As<BYTE>(), required);
    if (setupClass) *setupClass = info.ClassGuid;
    return true;
}

Guid ToGuid(const GUID& guid) {
    Guid out{};
    out.data1 = guid.Data1;
    out.data2 = guid.Data2;
    out.data3 = guid.Data3;
    std::memcpy(out.data4, guid.Data4, sizeof out.data4);
    return out;
}

} // namespace rz740::win32

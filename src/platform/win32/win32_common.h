// Helpers shared by the Win32 seam units: UTF-16 text out of fixed OS
// buffers, zero-filled heap buffers, GUID conversion and the interface
// detail of the device installation functions.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/hid_api.h" // Guid

namespace rz740::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// The UTF-16 text at units, up to its first NUL and never past maxUnits.
std::u16string WideText(const wchar_t* units, std::size_t maxUnits);

// A std::u16string as the NUL-terminated wide text the Win32 calls take.
inline const wchar_t* WidePath(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A zero-filled heap buffer owned for one call; empty when none is available.
class ZeroBuffer {
public:
    explicit ZeroBuffer(std::size_t size) : data_(size ? std::calloc(1, size) : nullptr), size_(data_ ? size : 0) {}
    ~ZeroBuffer() { std::free(data_); }
    ZeroBuffer(const ZeroBuffer&) = delete;
    ZeroBuffer& operator=(const ZeroBuffer&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    template <typename T>
    T* As() const { return static_cast<T*>(data_); }
    std::size_t Size() const { return size_; }

private:
    void* data_;
    std::size_t size_;
};

// The fixed part of SP_DEVICE_INTERFACE_DETAIL_DATA_W that its size field
// must hold: the structure's own size (6 bytes in a 32-bit process, 8 in a
// 64-bit one, where the structure is padded).
constexpr DWORD kInterfaceDetailFixedSize = static_cast<DWORD>(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
static_assert(sizeof(void*) != 4 || kInterfaceDetailFixedSize == 6,
              "the detail structure's fixed part is 6 bytes in a 32-bit process");

// The interface's device path and its device's setup class: a first call for
// the required size, then a zero-filled buffer of that size. False on failure.
bool ReadInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& iface, std::u16string& path, GUID* setupClass);

// The interface of the set at index (SetupDiEnumDeviceInterfaces with no device filter).
bool InterfaceAt(HDEVINFO set, const GUID& interfaceClass, DWORD index, SP_DEVICE_INTERFACE_DATA& iface);

// A Win32 GUID in the seams' layout.
Guid ToGuid(const GUID& guid);

// A HANDLE as the seam's handle type H (a pointer to its opaque object);
// INVALID_HANDLE_VALUE becomes nullptr.
template <typename H>
H HandleOrNull(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? nullptr : static_cast<H>(handle);
}

// A device information set as the seam's set type H; INVALID_HANDLE_VALUE becomes nullptr.
template <typename H>
H SetOrNull(HDEVINFO set) {
    return set == INVALID_HANDLE_VALUE ? nullptr : static_cast<H>(set);
}

// The HANDLE (or HDEVINFO) behind a seam's handle.
template <typename H>
HANDLE Native(H handle) {
    return static_cast<HANDLE>(handle);
}

} // namespace rz740::win32

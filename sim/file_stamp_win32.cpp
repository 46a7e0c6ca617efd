// File stamps on Windows: the volume serial number, file index and size of
// GetFileInformationByHandle, the write and change times of FILE_BASIC_INFO.
#include <windows.h>

#include "sim/file_stamp.h"

namespace rz740::sim {

namespace {

// 100-ns ticks since 1601 to nanoseconds since 1970.
std::int64_t Ns(std::int64_t ticks) { return (ticks - 116444736000000000LL) * 100; }

// The cast comes first because shifting a 32-bit DWORD by 32 is undefined; high 1 and low 5 give
// 4294967301.
std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

} // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
    // Access 0 asks for attributes only, and sharing everything leaves other programs free to
    // write, rename or delete the file meanwhile. The backup flag lets a directory open too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    bool haveBasic = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0;
    // Closed before either result is looked at, so the early return leaks no handle.
    CloseHandle(h);
    if (!ok) return std::nullopt;
    FileStamp stamp;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.file = Join(info.nFileIndexHigh, info.nFileIndexLow);
    stamp.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.modifiedNs = Ns(static_cast<std::int64_t>(Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)));
    // Without a change time the write time stands in, so SettledBefore then rests on the last
    // write alone.
    stamp.changedNs = haveBasic ? Ns(basic.ChangeTime.QuadPart) : stamp.modifiedNs;
    return stamp;
}

std::int64_t WallClockNs() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return Ns(static_cast<std::int64_t>(Join(now.dwHighDateTime, now.dwLowDateTime)));
}

} // namespace rz740::sim

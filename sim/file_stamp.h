// What a bench file looks like from outside without reading it: the file's
// identity, size and times. An unchanged stamp of a file that has not been
// written for a while means unchanged contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rz740::sim {

// How far apart an edit and a stamp may be and still share it: file-system
// clocks are coarse and lag the wall clock, and FAT keeps 2-second times.
constexpr std::int64_t kStampWindowNs = 2'000'000'000;

struct FileStamp {
    std::uint64_t device = 0; // the file system (volume)
    std::uint64_t file = 0;   // the file on it (inode, file index)
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0; // last write, nanoseconds since 1970
    std::int64_t changedNs = 0;  // last change of the file or its attributes, nanoseconds since 1970

    bool operator==(const FileStamp& o) const {
        return device == o.device && file == o.file && size == o.size && modifiedNs == o.modifiedNs &&
               changedNs == o.changedNs;
    }
    // Whether a later edit must show in the stamp: the file's times lie at least
    // kStampWindowNs before `readAtNs`, the wall-clock time at which it was read.
    bool SettledBefore(std::int64_t readAtNs) const {
        return readAtNs - (modifiedNs > changedNs ? modifiedNs : changedNs) >= kStampWindowNs;
    }
};

// The file's stamp, or nullopt when there is no such file.
std::optional<FileStamp> StampOf(const std::string& path);
// Wall-clock nanoseconds since 1970, the file times' clock.
std::int64_t WallClockNs();

} // namespace rz740::sim

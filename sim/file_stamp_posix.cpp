// File stamps on POSIX: stat().
#include <sys/stat.h>

#include <chrono>

#include "sim/file_stamp.h"

namespace rz740::sim {

namespace {
// Widening before the multiplication keeps the product in 64 bits: 2 s and 5 ns give 2000000005.
std::int64_t Ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }
} // namespace

// Any failure of stat gives nullopt, not only a missing file; a symbolic link yields its target's
// stamp.
std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(s.st_dev);
    stamp.file = static_cast<std::uint64_t>(s.st_ino);
    stamp.size = static_cast<std::uint64_t>(s.st_size);
    stamp.modifiedNs = Ns(s.st_mtim);
    stamp.changedNs = Ns(s.st_ctim);
    return stamp;
}

// system_clock shares the file times' epoch, so SettledBefore can subtract one from the other.
std::int64_t WallClockNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace rz740::sim

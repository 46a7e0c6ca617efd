// The file lock of POSIX builds of the simulated library and rz740ctl: flock on a lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "sim/state_lock.h"

namespace rz740::sim {

namespace {

class PosixFileLock : public FileLock {
public:
    explicit PosixFileLock(int fd) : fd_(fd) {}
    ~PosixFileLock() override { close(fd_); } // closing releases the lock
private:
    int fd_;
};

} // namespace

std::unique_ptr<FileLock> LockFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    int r;
    while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixFileLock>(fd);
}

} // namespace rz740::sim

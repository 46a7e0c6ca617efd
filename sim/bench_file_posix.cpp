// The bench file on POSIX systems: opened without blocking (a FIFO with no
// writer opens at once), then refused unless fstat says it is a regular file.
#include "sim/bench_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rz740::sim {

namespace {
// Reads fd to its end; false when that fails or passes the bound.
bool ReadAll(int fd, std::string& text, std::string& fault) {
    text.clear();
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fault = "cannot be read";
        if (n <= 0) return n == 0;
        if (static_cast<std::size_t>(n) > kMaxBenchBytes - text.size()) { // it grew while being read
            fault = BenchFileTooLarge();
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}
} // namespace

std::string ReadBenchFile(const std::string& path, std::string& text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "cannot be read";
    std::string fault;
    struct stat st {};
    if (::fstat(fd, &st) != 0) fault = "cannot be read";
    else if (!S_ISREG(st.st_mode)) fault = "is not a regular file";
    else if (static_cast<unsigned long long>(st.st_size) > kMaxBenchBytes) fault = BenchFileTooLarge();
    else ReadAll(fd, text, fault);
    ::close(fd);
    return fault;
}

} // namespace rz740::sim

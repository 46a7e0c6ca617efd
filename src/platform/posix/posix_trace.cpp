/*
 * Reads environment variables and appends trace bytes to standard error or a file, through handles
 * that encode a descriptor and own no memory.
 */
#include "platform/posix/posix_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace rz740 {

namespace {

// A sink handle is its descriptor plus one, so that descriptor 0 is not null.
TraceSinkHandle SinkOf(int fd) { return reinterpret_cast<TraceSinkHandle>(static_cast<std::intptr_t>(fd) + 1); }
int DescriptorOf(TraceSinkHandle sink) { return static_cast<int>(reinterpret_cast<std::intptr_t>(sink) - 1); }

} // namespace

bool PosixTrace::Variable(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    // An unset variable leaves value untouched; one set to nothing still answers true, with an
    // empty value.
    if (!text) return false;
    value = text;
    return true;
}

TraceSinkHandle PosixTrace::OpenSink(const char* path) {
    if (!path) return SinkOf(STDERR_FILENO);
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return fd < 0 ? nullptr : SinkOf(fd);
}

void PosixTrace::Write(TraceSinkHandle sink, const char* bytes, std::size_t count) {
    int fd = DescriptorOf(sink);
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        // A short write goes round again: of 100 bytes with 60 taken, 40 remain. An error drops
        // the rest without telling the caller.
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

std::int64_t PosixTrace::NowMicroseconds() { return SteadyMicroseconds(); }

} // namespace rz740

// The reference clients: the same query written straight to the terminal with
// the three classic ways to wait for the reply.
#pragma once

#include <string>

namespace rz740::bench {

enum class RawMode {
    Busy,     // FIONREAD, then read, again and again
    Poll,     // poll() with a time-out, then read
    Blocking, // a blocking read (VMIN 1)
};

const char* RawModeName(RawMode mode);

// Opens the terminal in raw mode for the given way of waiting; -1 on failure.
int OpenRaw(const std::string& path, RawMode mode);

// Writes the query and reads until the prompt; false on a failure or after 3 s.
bool RawQuery(int fd, RawMode mode);

} // namespace rz740::bench

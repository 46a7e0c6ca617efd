// The trace seam: the environment variable that turns the trace on, the
// place its lines go, and a microsecond clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rz740 {

// An open trace destination of a TraceApi; nullptr names none.
struct TraceSinkObject;
using TraceSinkHandle = TraceSinkObject*;

// None of the methods throws.
class TraceApi {
public:
    virtual ~TraceApi() = default;
    // The value of the environment variable name into value; false, value
    // untouched, when it is not set. Does not block.
    virtual bool Variable(const char* name, std::string& value) = 0;
    // Standard error (path null), or the file at path opened for appending
    // (made when missing). nullptr on failure. The sink stays open for the
    // rest of the process: there is no close. Does not block.
    virtual TraceSinkHandle OpenSink(const char* path) = 0;
    // Writes count bytes to the sink in one piece, failures ignored. Callers
    // serialise writes to one sink. May block while the system writes.
    virtual void Write(TraceSinkHandle sink, const char* bytes, std::size_t count) = 0;
    // Microseconds of a monotonic clock.
    virtual std::int64_t NowMicroseconds() = 0;
};

// A monotonic microsecond clock (std::chrono::steady_clock).
std::int64_t SteadyMicroseconds();

} // namespace rz740

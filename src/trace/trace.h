// The trace: with RZ740_TRACE=stderr or RZ740_TRACE=PATH in the environment,
// one line per exchange, per refresh, per port List leaves out and per failed open goes to standard
// error or is appended to the file. The variable is read once, on the first
// call that may trace, through the platform's trace seam. Every function may
// be called from any thread; lines are written whole, one at a time. Off, a
// call costs one atomic load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rz740 {

constexpr const char* kTraceVariable = "RZ740_TRACE";

// Whether the trace is on (reads the variable on the first call).
bool TraceOn();

// Microseconds of the trace seam's clock; 0 when the trace is off.
std::int64_t TraceNow();

// "rz740: exchange port=COM5 command="IDN?\r" reply="...\r>" status=0 time=412us"
void TraceExchange(std::string_view port, std::string_view command, std::string_view reply, int status,
                   std::int64_t micros);
// "rz740: refresh found=3 added=1 removed=0"
void TraceRefresh(std::size_t found, std::size_t added, std::size_t removed);
// "rz740: open port=COM5 failed: EBUSY (16)"
void TraceOpenFailed(std::string_view port, std::string_view reason);
// A port that a refresh found and List leaves out, and why:
// "rz740: not listed port=/dev/ttyUSB0 usb=0403:6001 product="FT232R USB UART": no "rz740" in its texts, ..."
void TraceNotListed(std::string_view port, std::string_view vendorId, std::string_view productId,
                    std::string_view product, std::string_view manufacturer);

// Text with every byte outside printable ASCII, and the quote and backslash,
// escaped (\r, \n, \t, \", \\, \xHH); at most `limit` bytes of text are shown,
// then the count of the rest.
std::string EscapeForTrace(std::string_view text, std::size_t limit = 512);

// Forgets the sink and reads the variable again at the next call; for tests
// (no other thread may be tracing).
void ResetTrace();

} // namespace rz740

/*
 * Holds the process-wide pointer that overrides the linked platform, plus small helpers for
 * clocks, failure texts and GUID comparison.
 */
#include "platform.h"

#include <chrono>
#include <cstring>

namespace rz740 {

namespace {
Platform* installed = nullptr;
}

Platform& CurrentPlatform() { return installed ? *installed : SystemPlatform(); }

// Stores only the pointer, so the caller's object must outlive its use here.
void UsePlatform(Platform* platform) { installed = platform; }

std::int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SteadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetOpenFailure(OpenFailure* failure, const char* reason) {
    if (!failure) return;
    // Leaves room for the NUL: with the 64-byte reason at most 63 characters are copied, and null
    // gives an empty text.
    std::size_t n = reason ? strnlen(reason, sizeof failure->reason - 1) : 0;
    std::memcpy(failure->reason, reason ? reason : "", n);
    failure->reason[n] = '\0';
}

bool operator==(const Guid& a, const Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

} // namespace rz740

// Counts the heap allocations of the calling thread while counting is on
// (malloc, calloc, realloc and everything built on them, such as operator new).
#pragma once

namespace rz740::bench {

void CountAllocations(bool on);
// The allocations counted, or -1 in a build that cannot count them (a sanitizer's allocator).
long AllocationsCounted();

} // namespace rz740::bench

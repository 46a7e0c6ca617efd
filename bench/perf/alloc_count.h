// Counts the heap allocations of the calling thread while counting is on
// (malloc, calloc, realloc and everything built on them, such as operator new).
#pragma once

namespace rz740::bench {

void CountAllocations(bool on);
long AllocationsCounted();

} // namespace rz740::bench

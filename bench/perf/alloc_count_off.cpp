// Sanitizer builds keep their own allocator: no counting there.
#include "alloc_count.h"

namespace rz740::bench {

void CountAllocations(bool) {}
long AllocationsCounted() { return -1; }

} // namespace rz740::bench

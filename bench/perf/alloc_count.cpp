// The program's own malloc family, in front of the C library's: a shared
// library loaded later (the simulated library) binds to these too.
#include "alloc_count.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}

namespace {
thread_local bool counting = false;
thread_local long counted = 0;

void Note() {
    if (counting) ++counted;
}
} // namespace

extern "C" {
void* malloc(std::size_t n) {
    Note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    Note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    Note();
    return __libc_realloc(p, n);
}
}

namespace rz740::bench {

void CountAllocations(bool on) {
    if (on) counted = 0;
    counting = on;
}

long AllocationsCounted() { return counted; }

} // namespace rz740::bench

/*
 * Replaces the global operator new and delete for the whole program, so that a living guard can
 * make allocations fail after a set number. The constructor sets the counters, each new form
 * consults them through Allocate, and the destructor disarms them. The state is global and
 * unsynchronized, so use one guard at a time and allocate from one thread.
 */
#include "support/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace {

bool armed = false;
long remaining = 0;
bool refused = false;

// True when this allocation is to fail.
bool Refuse() {
    if (!armed) return false;
    // With n = 2 two allocations pass; the third finds 0 and fails, as do later ones.
    if (remaining > 0) {
        --remaining;
        return false;
    }
    refused = true;
    return true;
}

void* Allocate(std::size_t size) noexcept {
    if (Refuse()) return nullptr;
    // malloc(0) may return null, which would look like a failure.
    return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
    void* p = Allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

namespace rz740::test {

FailAllocationsAfter::FailAllocationsAfter(long n) {
    remaining = n;
    refused = false;
    armed = true;
}

FailAllocationsAfter::~FailAllocationsAfter() { armed = false; }

bool FailAllocationsAfter::Refused() const { return refused; }

} // namespace rz740::test

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

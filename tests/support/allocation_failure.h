// Memory exhaustion on demand: while a FailAllocationsAfter lives, the first
// `n` allocations through operator new succeed and every later one fails
// (std::bad_alloc, or nullptr for the nothrow forms). The test binary's
// operator new and delete forward to malloc and free otherwise.
#pragma once

namespace rz740::test {

class FailAllocationsAfter {
public:
    explicit FailAllocationsAfter(long n);
    ~FailAllocationsAfter();
    FailAllocationsAfter(const FailAllocationsAfter&) = delete;
    FailAllocationsAfter& operator=(const FailAllocationsAfter&) = delete;
    // Whether an allocation was refused while this guard lived.
    bool Refused() const;
};

} // namespace rz740::test

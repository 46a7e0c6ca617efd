#include "platform/wait_policy.h"

namespace rz740 {

namespace {

// The spin for a port whose usual wait (the one that three in four of the
// remembered waits did not exceed) took this long.
std::uint32_t SpinFor(std::uint32_t usual) {
    if (usual > WaitHistory::kSpinCeilingMicroseconds) return 0;
    std::uint32_t spin = 3 * usual + WaitHistory::kMarginMicroseconds;
    return spin < WaitHistory::kLongestSpinMicroseconds ? spin : WaitHistory::kLongestSpinMicroseconds;
}

} // namespace

// The new wait replaces the oldest one in the ring, and in the ordered copy
// it takes the oldest one's slot, moved along to where it belongs: at most
// kWaits steps, no sort.
void WaitHistory::Add(std::uint32_t microseconds) {
    std::size_t slot = count_;
    if (count_ == kWaits) {
        slot = 0;
        while (slot + 1 < kWaits && ordered_[slot] != waits_[next_]) ++slot;
    } else {
        ++count_;
    }
    waits_[next_] = microseconds;
    next_ = static_cast<std::uint8_t>((next_ + 1) % kWaits);
    while (slot > 0 && ordered_[slot - 1] > microseconds) {
        ordered_[slot] = ordered_[slot - 1];
        --slot;
    }
    while (slot + 1 < count_ && ordered_[slot + 1] < microseconds) {
        ordered_[slot] = ordered_[slot + 1];
        ++slot;
    }
    ordered_[slot] = microseconds;
    spin_ = SpinFor(ordered_[(3 * count_ - 1) / 4]);
}

void WaitHistory::Record(std::int64_t microseconds) {
    if (microseconds < 0) microseconds = 0;
    Add(microseconds >= kNothingCame ? kNothingCame - 1 : static_cast<std::uint32_t>(microseconds));
}

void WaitHistory::RecordNothing() { Add(kNothingCame); }

} // namespace rz740

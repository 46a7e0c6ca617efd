#include "platform/wait_policy.h"

#include <algorithm>

namespace rz740 {

void WaitHistory::Add(std::uint32_t microseconds) {
    waits_[next_] = microseconds;
    next_ = static_cast<std::uint8_t>((next_ + 1) % kWaits);
    if (count_ < kWaits) ++count_;
}

void WaitHistory::Record(std::int64_t microseconds) {
    if (microseconds < 0) microseconds = 0;
    Add(microseconds >= kNothingCame ? kNothingCame - 1 : static_cast<std::uint32_t>(microseconds));
}

void WaitHistory::RecordNothing() { Add(kNothingCame); }

std::uint32_t WaitHistory::SpinMicroseconds() const {
    if (count_ == 0) return kFirstSpinMicroseconds;
    std::uint32_t sorted[kWaits];
    std::copy(waits_, waits_ + count_, sorted);
    // The wait that three in four of the remembered ones did not exceed.
    std::uint32_t* usual = sorted + (3 * count_ - 1) / 4;
    std::nth_element(sorted, usual, sorted + count_);
    if (*usual > kSpinCeilingMicroseconds) return 0;
    return std::min(3 * *usual + kMarginMicroseconds, kLongestSpinMicroseconds);
}

} // namespace rz740

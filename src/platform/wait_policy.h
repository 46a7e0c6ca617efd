// How long a wait for a reply spins before it sleeps in the OS, chosen from
// the port's own recent waits. Pure: no OS call and no clock; the caller
// measures each wait and records it here. The choice is made as each wait is
// recorded (the waits are kept in order as they come, so no sort is needed),
// and asking for it is a load: the exchange pays a few instructions a wait.
//
// A wait that sleeps pays a wake-up when the bytes come (tens of
// microseconds, more on a loaded machine); one that spins pays the processor
// for as long as it spins. So a port whose recent replies mostly came within
// kSpinCeilingMicroseconds (a pseudo-terminal, an emulator, a fast converter)
// spins well past its usual wait, and nearly every reply ends inside the
// spin, at the latency of a busy loop (the processor time is what a busy
// loop would spend); a port whose replies take longer (a controller behind
// USB answers in milliseconds) sleeps at once and spends no processor time
// waiting. Each wait's time is recorded whether it ended in the spin or in
// the sleep, so a port that gets faster or slower is followed within a few
// exchanges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rz740 {

class WaitHistory {
public:
    static constexpr std::size_t kWaits = 8; // the waits remembered
    // Most waits (three in four) within this: the next wait spins,
    static constexpr std::uint32_t kSpinCeilingMicroseconds = 250;
    // for three times the usual wait and this much more,
    static constexpr std::uint32_t kMarginMicroseconds = 50;
    // and never longer than this.
    static constexpr std::uint32_t kLongestSpinMicroseconds = 500;
    // A port with no waits yet spins as one that answers within the ceiling.
    static constexpr std::uint32_t kFirstSpinMicroseconds = kSpinCeilingMicroseconds;

    // A wait that brought bytes after this many microseconds (below 0 counts as 0).
    void Record(std::int64_t microseconds);
    // A wait that reached its deadline with nothing.
    void RecordNothing();
    // How long the next wait spins before it sleeps; 0: it sleeps at once.
    std::uint32_t SpinMicroseconds() const { return spin_; }

private:
    static constexpr std::uint32_t kNothingCame = UINT32_MAX;
    void Add(std::uint32_t microseconds);

    std::uint32_t waits_[kWaits] = {};  // a ring, the oldest replaced first
    std::uint32_t ordered_[kWaits] = {}; // the same count_ waits, shortest first
    std::uint8_t next_ = 0;
    std::uint8_t count_ = 0;
    std::uint32_t spin_ = kFirstSpinMicroseconds; // the choice for the waits held now
};

} // namespace rz740

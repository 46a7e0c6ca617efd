// Timing helpers: wall and thread CPU time of a run of queries, rounds in
// which the contestants take turns in a rotated order, and the spread
// (quartiles) of a figure over the rounds.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace rz740::bench {

struct Sample {
    double usPerQuery = 0;  // wall-clock microseconds per query
    double cpuOverWall = 0; // CPU time over wall time (whose CPU: the section says)
    bool ok = true;
};

inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs query() `count` times after a few warm-up calls; a failed query marks
// the sample. Its CPU is the calling thread's.
inline Sample Measure(int count, const std::function<bool()>& query) {
    Sample s;
    for (int i = 0; i < 3; ++i) s.ok = query() && s.ok;
    double start = WallSeconds();
    double cpuStart = ThreadCpuSeconds();
    for (int i = 0; i < count; ++i) s.ok = query() && s.ok;
    double wall = WallSeconds() - start;
    s.usPerQuery = wall * 1e6 / count;
    s.cpuOverWall = wall > 0 ? (ThreadCpuSeconds() - cpuStart) / wall : 0;
    return s;
}

// The first quartile, the median and the third quartile of a figure over rounds.
struct Spread {
    double q1 = 0, median = 0, q3 = 0;
};

// Quartiles by linear interpolation between the sorted values.
inline Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        double position = q * static_cast<double>(v.size() - 1);
        std::size_t low = static_cast<std::size_t>(position);
        std::size_t high = std::min(low + 1, v.size() - 1);
        return v[low] + (v[high] - v[low]) * (position - static_cast<double>(low));
    };
    s.q1 = at(0.25);
    s.median = at(0.5);
    s.q3 = at(0.75);
    return s;
}

// A contestant: a name and one measurement.
struct Contestant {
    std::string name;
    std::function<Sample()> run;
};

// Every contestant's sample of every round: result[i][r]. Round r starts with
// contestant r (mod n), so none always runs first or after the same one.
inline std::vector<std::vector<Sample>> RotatedRounds(const std::vector<Contestant>& all, int rounds) {
    std::size_t n = all.size();
    std::vector<std::vector<Sample>> result(n);
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t i = (static_cast<std::size_t>(r) + k) % n;
            result[i].push_back(all[i].run());
        }
    return result;
}

inline Spread UsSpread(const std::vector<Sample>& rounds) {
    std::vector<double> v;
    for (const Sample& s : rounds) v.push_back(s.usPerQuery);
    return SpreadOf(v);
}

inline Spread CpuSpread(const std::vector<Sample>& rounds) {
    std::vector<double> v;
    for (const Sample& s : rounds) v.push_back(s.cpuOverWall);
    return SpreadOf(v);
}

// a's time over b's, round by round (both ran in the same rounds).
inline Spread RatioSpread(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    std::vector<double> v;
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
        if (b[r].usPerQuery > 0) v.push_back(a[r].usPerQuery / b[r].usPerQuery);
    return SpreadOf(v);
}

inline bool AllOk(const std::vector<Sample>& rounds) {
    return std::all_of(rounds.begin(), rounds.end(), [](const Sample& s) { return s.ok; });
}

} // namespace rz740::bench

// Timing helpers: wall and thread CPU time of a run of queries, medians, and
// rounds in which the contestants take turns in a rotated order.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rz740::bench {

struct Sample {
    double usPerQuery = 0; // wall-clock microseconds per query
    double cpuOverWall = 0; // the calling thread's CPU time over wall time
    bool ok = true;
};

inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs query() `count` times after a few warm-up calls; a failed query marks the sample.
inline Sample Measure(int count, const std::function<bool()>& query) {
    Sample s;
    for (int i = 0; i < 3; ++i) s.ok = query() && s.ok;
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ThreadCpuSeconds();
    for (int i = 0; i < count; ++i) s.ok = query() && s.ok;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.usPerQuery = wall * 1e6 / count;
    s.cpuOverWall = wall > 0 ? (ThreadCpuSeconds() - cpuStart) / wall : 0;
    return s;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A contestant: a name and one measurement.
struct Contestant {
    std::string name;
    std::function<Sample()> run;
};

// The median sample of each contestant over `rounds` rounds; round r starts with contestant r.
inline std::vector<Sample> RotatedMedians(const std::vector<Contestant>& all, int rounds) {
    std::size_t n = all.size();
    std::vector<std::vector<double>> us(n), cpu(n);
    std::vector<bool> ok(n, true);
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t i = (static_cast<std::size_t>(r) + k) % n;
            Sample s = all[i].run();
            us[i].push_back(s.usPerQuery);
            cpu[i].push_back(s.cpuOverWall);
            ok[i] = ok[i] && s.ok;
        }
    }
    std::vector<Sample> result(n);
    for (std::size_t i = 0; i < n; ++i) result[i] = Sample{Median(us[i]), Median(cpu[i]), ok[i]};
    return result;
}

} // namespace rz740::bench

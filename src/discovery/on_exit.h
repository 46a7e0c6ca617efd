// Runs a release step when a scope ends, on every path (also when an
// allocation throws), so that no handle of an enumeration outlives its step.
#pragma once

#include <utility>

namespace rz740 {

template <typename Release>
class OnExit {
public:
    explicit OnExit(Release release) : release_(std::move(release)) {}
    ~OnExit() { release_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Release release_;
};

template <typename Release>
OnExit(Release) -> OnExit<Release>;

} // namespace rz740

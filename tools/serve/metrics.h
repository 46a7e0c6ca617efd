// The readers' latest readings in Prometheus' text format: base units in the
// names, labels `serial` and `channel`, each word bit a 0/1 series with a `bit`
// label, rz740_up per controller and counters of the polls made, late and lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serve/hub.h"

namespace rz740ctl::serve {

// What the server itself counts.
struct ServerCounts {
    int connections = 0;               // open now
    std::uint64_t refusedConnections = 0; // refused since the start, over the caps
    int streams = 0;                   // event streams open now
};

// The exposition text (version 0.0.4) for these controllers.
std::string MetricsText(const std::vector<ReaderState>& controllers, const ServerCounts& server);

// The content type of that text.
constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace rz740ctl::serve

/*
 * Serves trace variables and sinks either from the host or from the machine's own data, as
 * fromHost decides at each call. A handle from OpenSink is a FILE pointer in the first case and a
 * number in the second, so fromHost must not change between opening a sink and writing to it.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/virtual/virtual_machine.h"
#include "platform/virtual/virtual_seams.h"

namespace rz740 {

bool VirtualTrace::Variable(const char* name, std::string& value) {
    if (m_.trace.fromHost) {
        const char* text = std::getenv(name);
        if (!text) return false;
        value = text;
        return true;
    }
    auto found = m_.trace.variables.find(name);
    if (found == m_.trace.variables.end()) return false;
    value = found->second;
    return true;
}

TraceSinkHandle VirtualTrace::OpenSink(const char* path) {
    if (m_.trace.fromHost) {
        std::FILE* file = path ? std::fopen(path, "a") : stderr;
        return reinterpret_cast<TraceSinkHandle>(file);
    }
    std::lock_guard<std::mutex> lock(m_.trace.mutex);
    m_.trace.sinkNames.push_back(path ? path : "stderr");
    // The handle is the sink's position counted from 1, which keeps nullptr from naming a sink.
    return reinterpret_cast<TraceSinkHandle>(static_cast<std::uintptr_t>(m_.trace.sinkNames.size()));
}

void VirtualTrace::Write(TraceSinkHandle sink, const char* bytes, std::size_t count) {
    if (m_.trace.fromHost) {
        auto* file = reinterpret_cast<std::FILE*>(sink);
        std::fwrite(bytes, 1, count, file);
        std::fflush(file);
        return;
    }
    std::lock_guard<std::mutex> lock(m_.trace.mutex);
    auto index = reinterpret_cast<std::uintptr_t>(sink);
    if (index == 0 || index > m_.trace.sinkNames.size()) return;
    // Text is collected by name, so two sinks opened on one path share their output.
    m_.trace.written[m_.trace.sinkNames[index - 1]].append(bytes, count);
}

std::int64_t VirtualTrace::NowMicroseconds() { return SteadyMicroseconds(); }

} // namespace rz740

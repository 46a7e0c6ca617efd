// The trace seam on POSIX hosts: getenv, standard error (descriptor 2) and a
// file opened for appending.
#pragma once

#include "platform/trace_api.h"

namespace rz740 {

class PosixTrace : public TraceApi {
public:
    bool Variable(const char* name, std::string& value) override;
    TraceSinkHandle OpenSink(const char* path) override;
    void Write(TraceSinkHandle sink, const char* bytes, std::size_t count) override;
    std::int64_t NowMicroseconds() override;
};

} // namespace rz740

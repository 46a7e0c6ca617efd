// The C boundary: no exception leaves an export.
#pragma once

#include "api/instrument_registry.h"

namespace rz740 {

// Runs body and returns its result; -1 for any exception (std::bad_alloc
// included), so an export always ends with a plain result.
template <typename Body>
int Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return -1;
    }
}

// The number an export gives for an Instrument's result: 0 for kOk, -1 for
// every failure (the transport's own numbers never reach the host).
constexpr int ExportResult(PortResult result) { return result == PortResult::kOk ? 0 : -1; }

// Runs body (which gives a PortResult) with the Instrument of handle; -1 when
// the handle check fails.
template <typename Body>
int WithInstrument(int handle, Body&& body) noexcept {
    return Guarded([&] {
        std::shared_ptr<Instrument> instrument = FindInstrument(handle);
        return instrument ? ExportResult(body(*instrument)) : -1;
    });
}

} // namespace rz740

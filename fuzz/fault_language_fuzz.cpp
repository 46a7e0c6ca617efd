// The emulator's fault language over arbitrary lines. Property: no crash; a
// refused line gets a message of one short printable line; an accepted fault
// keeps its numbers within the bounds, is described on one printable line,
// and that description parses back to the same fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/fault.h"
#include "reference.h"

using namespace rz740::emu;
using fuzzref::Check;

namespace {

bool OnePrintableLine(const std::string& text, std::size_t limit) {
    if (text.empty() || text.size() > limit) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

bool WithinBounds(const Fault& f) {
    switch (f.kind) {
    case FaultKind::Delay: return f.amount >= 0 && f.amount <= kMaxFaultMs;
    case FaultKind::Long: return f.amount >= 0 && f.amount <= kMaxFaultBytes;
    case FaultKind::Split: return f.amount >= 1 && f.amount <= kMaxFaultBytes && f.gapMs >= 0 && f.gapMs <= kMaxFaultMs;
    case FaultKind::Error:
    case FaultKind::Warning: return f.amount >= 0 && f.amount <= 0x7FFFFFFF;
    default: return f.amount == 0 && f.gapMs == 0;
    }
}

bool Same(const Fault& a, const Fault& b) {
    return a.kind == b.kind && a.amount == b.amount && a.gapMs == b.gapMs && a.text == b.text &&
           a.persistent == b.persistent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<Fault> fault = ParseFault(line, &error);
    if (!fault) {
        Check(OnePrintableLine(error, 240), "a refusal is one short printable line");
        return 0;
    }
    Check(WithinBounds(*fault), "the fault's numbers lie within their bounds");
    std::string described = DescribeFault(*fault);
    Check(OnePrintableLine(described, 8 * size + 32), "the description is one printable line");
    std::optional<Fault> again = ParseFault(described, &error);
    Check(again.has_value(), "the description parses");
    Check(again && Same(*again, *fault), "the description parses back to the same fault");
    return 0;
}

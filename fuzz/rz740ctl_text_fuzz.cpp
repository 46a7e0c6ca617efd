// The readers of outside text of the client and rz740ctl: the List text,
// numbers typed by the user, monitor logs given to plot, and device texts
// made printable. The
// first byte picks the reader; the rest is its input.
// Properties: no crash, overrun or undefined behaviour; every listed entry
// has a name without "&" and details of six fields, so a name containing
// "rz740" (which the library pairs with the item before it) never makes an
// entry of its own; a number that is accepted is finite and fits the
// library's type; printable text holds no control character; a chart is
// always a whole SVG document without control characters.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "chart.h"
#include "reference.h"
#include "rz740/client/listing.h"
#include "rz740/client/quantities.h"
#include "rz740/client/text.h"
#include "tool_error.h"

using namespace rz740ctl;
using namespace rz740::client;

namespace {

bool HasControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) return true;
    }
    return false;
}

void Listing(const std::string& text) {
    for (const DeviceEntry& e : ParseListing(text)) {
        fuzzref::Check(!e.name.empty() && e.name.find('&') == std::string::npos, "an entry's name is a name");
        for (const std::string* f : {&e.vendorId, &e.productId, &e.product, &e.manufacturer, &e.port, &e.tag})
            fuzzref::Check(f->find('&') == std::string::npos && f->find(',') == std::string::npos, "one field");
    }
}

void Numbers(const std::string& text) {
    for (const Quantity& p : Quantities()) {
        auto v = ParseNumber(text, p);
        if (!v) continue;
        fuzzref::Check(std::isfinite(*v), "an accepted number is finite");
        Value library = ToLibrary(p, *v);
        if (library.type == ValueType::Float) fuzzref::Check(std::isfinite(library.f), "fits a float");
        FormatShown(p, library);
    }
}

void Log(const std::string& text) {
    std::istringstream in(text);
    MonitorLog log;
    try {
        log = ReadMonitorLog(in, "log");
    } catch (const ToolError&) {
        return;
    }
    for (const LogRow& r : log.rows)
        fuzzref::Check(std::isfinite(r.seconds) && std::isfinite(r.actual[0]) && std::isfinite(r.target[1]), "finite rows");
    std::string svg = ChartSvg(log);
    fuzzref::Check(svg.size() >= 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0, "a whole document");
    fuzzref::Check(!HasControl(svg), "no control characters in the chart");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: Listing(text); break;
    case 1: Numbers(text); break;
    case 2: Log(text); break;
    default: fuzzref::Check(!HasControl(Printable(text)) && Printable(text).find('\n') == std::string::npos,
                            "printable text holds no control character");
    }
    return 0;
}

/*
 * Builds one text line per traced event and hands it to a sink that an environment variable
 * selects. The trace functions ask TraceOn first, format their line outside the lock, and pass it
 * to WriteLine, which holds the mutex for the write. All of them share one Tracer, whose state
 * moves from kUnread to kOff or kOn in ReadSetting and back in ResetTrace.
 */
#include "trace/trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"

namespace rz740 {

namespace {

enum TraceState : int { kUnread, kOff, kOn };

struct Tracer {
    std::atomic<int> state{kUnread};
    std::mutex mutex; // the first read of the variable, and each write
    TraceApi* api = nullptr;
    TraceSinkHandle sink = nullptr;
};

// Released at unload like the tables (the library's own static destructors
// trace nothing: they close no port).
Tracer& TheTracer() {
    static Tracer tracer;
    return tracer;
}

// Reads the variable and opens the sink, once; the state it leaves.
int ReadSetting(Tracer& t) {
    std::lock_guard<std::mutex> lock(t.mutex);
    int state = t.state.load(std::memory_order_relaxed);
    // Another thread may have read the variable while this one waited for the mutex; the relaxed
    // load is enough because the mutex already orders it.
    if (state != kUnread) return state;
    TraceApi* api = CurrentPlatform().trace;
    std::string value;
    if (api && api->Variable(kTraceVariable, value) && !value.empty()) {
        t.sink = api->OpenSink(value == "stderr" ? nullptr : value.c_str());
        t.api = api;
    }
    // A sink that did not open counts as off, so the open is not tried again until ResetTrace.
    state = t.sink ? kOn : kOff;
    // Stored last, with release: a thread whose acquire load in TraceOn sees kOn also sees api and
    // sink, which lets TraceNow use api without the mutex.
    t.state.store(state, std::memory_order_release);
    return state;
}

void WriteLine(const std::string& line) {
    Tracer& t = TheTracer();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.sink) t.api->Write(t.sink, line.data(), line.size());
}

} // namespace

bool TraceOn() {
    Tracer& t = TheTracer();
    int state = t.state.load(std::memory_order_acquire);
    if (state == kUnread) state = ReadSetting(t);
    return state == kOn;
}

std::int64_t TraceNow() { return TraceOn() ? TheTracer().api->NowMicroseconds() : 0; }

// The limit counts bytes of the input, not of the output, where one byte can grow to four
// characters.
std::string EscapeForTrace(std::string_view text, std::size_t limit) {
    std::string out;
    std::string_view shown = text.substr(0, limit);
    // Unsigned, because a negative char would be sign-extended and print as ffffffe9 instead of
    // e9.
    for (unsigned char c : shown) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                // Holds the backslash, the x, two digits and the NUL.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    // With the default limit of 512, a text of 600 bytes ends in "...(+88 bytes)".
    if (shown.size() < text.size()) out += "...(+" + std::to_string(text.size() - shown.size()) + " bytes)";
    return out;
}

void TraceExchange(std::string_view port, std::string_view command, std::string_view reply, int status,
                   std::int64_t micros) {
    if (!TraceOn()) return;
    WriteLine("rz740: exchange port=" + EscapeForTrace(port) + " command=\"" + EscapeForTrace(command) +
              "\" reply=\"" + EscapeForTrace(reply) + "\" status=" + std::to_string(status) +
              " time=" + std::to_string(micros) + "us\n");
}

void TraceRefresh(std::size_t found, std::size_t added, std::size_t removed) {
    if (!TraceOn()) return;
    WriteLine("rz740: refresh found=" + std::to_string(found) + " added=" + std::to_string(added) +
              " removed=" + std::to_string(removed) + "\n");
}

void TraceNotListed(std::string_view port, std::string_view vendorId, std::string_view productId,
                    std::string_view product, std::string_view manufacturer) {
    if (!TraceOn()) return;
    // "none" needs both ids empty; with only the vendor id 0403 known, the field reads "0403:".
    std::string line = "rz740: not listed port=" + EscapeForTrace(port) + " usb=" +
                       (vendorId.empty() && productId.empty() ? std::string("none")
                                                              : EscapeForTrace(vendorId) + ":" + EscapeForTrace(productId));
    if (!product.empty()) line += " product=\"" + EscapeForTrace(product) + "\"";
    if (!manufacturer.empty()) line += " manufacturer=\"" + EscapeForTrace(manufacturer) + "\"";
    WriteLine(line + ": no \"rz740\" in its texts, so it is no controller\n");
}

void TraceOpenFailed(std::string_view port, std::string_view reason) {
    if (!TraceOn()) return;
    WriteLine("rz740: open port=" + EscapeForTrace(port) + " failed: " + EscapeForTrace(reason) + "\n");
}

void ResetTrace() {
    Tracer& t = TheTracer();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.api = nullptr;
    t.sink = nullptr;
    t.state.store(kUnread, std::memory_order_release);
}

} // namespace rz740

// The export List: the device listing filtered down to the controllers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "discovery/device_text.h"
#include "discovery/listing.h"
#include "trace/trace.h"

namespace rz740 {

namespace {

constexpr std::int32_t kScratchSize = 51200;
constexpr std::string_view kModelTag = "rz740";
constexpr int kNoScratch = -2;
constexpr int kListFailed = -1;

bool HasModelTag(std::string_view item) { return LowerAscii(item).find(kModelTag) != std::string::npos; }

// Pairs every item that holds the tag with the item before it; the count of
// pairs. The very first item has no item before it and is passed over.
int FilterListing(std::string_view listing, std::string& result) {
    int count = 0;
    std::string_view previous;
    bool first = true;
    for (std::size_t from = 0; from <= listing.size();) {
        std::size_t comma = listing.find(',', from);
        std::size_t end = comma == std::string_view::npos ? listing.size() : comma;
        std::string_view item = listing.substr(from, end - from);
        if (!first && HasModelTag(item)) {
            if (count != 0) result += ',';
            result.append(previous).append(",").append(item);
            ++count;
        }
        previous = item;
        first = false;
        from = end + 1;
    }
    return count;
}

// The pieces of a text between separators.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t end = std::min(text.find(separator, from), text.size());
        pieces.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return pieces;
}

// With the trace on, a line for each port of the listing that no item with the
// tag takes in: the listing is "name,details" per port, details
// "vid&pid&product&maker&port&tag".
void TraceLeftOut(std::string_view listing) {
    if (!TraceOn()) return;
    std::vector<std::string_view> items = Split(listing, ',');
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        std::vector<std::string_view> details = Split(items[i + 1], '&');
        if (HasModelTag(items[i]) || HasModelTag(items[i + 1]) || details.size() < 5) continue;
        TraceNotListed(details[4], details[0], details[1], details[2], details[3]);
    }
}

// The steps after the argument checks; may throw on memory exhaustion.
int ListInto(char* buffer, int size) {
    std::unique_ptr<char[]> scratch(new (std::nothrow) char[kScratchSize]());
    if (!scratch) return kNoScratch;
    if (ListSerialDevices(scratch.get(), kScratchSize) == 0) return 0;
    std::string listing(scratch.get(), strnlen(scratch.get(), kScratchSize));
    scratch.reset();
    std::string result;
    int count = FilterListing(listing, result);
    TraceLeftOut(listing);
    if (result.size() >= static_cast<std::size_t>(size)) return kListFailed;
    std::memcpy(buffer, result.data(), result.size());
    return count;
}

} // namespace

} // namespace rz740

extern "C" RZ740_API int RZ740_CALL List(char* buffer, int size) {
    if (!buffer || size < 4) return rz740::kListFailed;
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    try {
        return rz740::ListInto(buffer, size);
    } catch (...) {
        std::memset(buffer, 0, static_cast<std::size_t>(size)); // nothing half-written
        return rz740::kListFailed;
    }
}

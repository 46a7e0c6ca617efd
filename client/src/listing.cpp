/*
 * Gets the library's device listing and turns its text into entries. The text is a comma-separated
 * row of pairs, a name and then its details, which hold six fields joined by '&'. ListDevices
 * enlarges its buffer until the listing fits, and ParseListing drops pairs that do not have this
 * form.
 */
#include "rz740/client/listing.h"

#include <algorithm>

#include "rz740/error.h"

namespace rz740::client {

namespace {

// Keeps empty parts: "a&&b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

constexpr std::size_t kDetailFields = 6;

bool IsName(const std::string& item) { return !item.empty() && item.find('&') == std::string::npos; }

bool IsDetails(const std::string& item) {
    return static_cast<std::size_t>(std::count(item.begin(), item.end(), '&')) == kDetailFields - 1;
}

// details must have passed IsDetails: its five '&' make the six parts that are indexed here.
DeviceEntry MakeEntry(const std::string& name, const std::string& details) {
    std::vector<std::string> f = Split(details, '&');
    return DeviceEntry{name, f[0], f[1], f[2], f[3], f[4], f[5]};
}

constexpr int kFirstListSize = 4096;
constexpr int kLargestListSize = 1 << 20;

} // namespace

std::vector<DeviceEntry> ParseListing(std::string_view text) {
    std::vector<DeviceEntry> entries;
    if (text.empty()) return entries;
    std::vector<std::string> items = Split(text, ',');
    // Goes pair by pair; a last item without a partner is ignored.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
        if (IsName(items[i]) && IsDetails(items[i + 1])) entries.push_back(MakeEntry(items[i], items[i + 1]));
    return entries;
}

std::vector<DeviceEntry> ListDevices(const LibraryApi& api) {
    // Doubles from 4096 bytes up to 1 MiB. A negative count other than -2 leads to another try
    // with the next size.
    for (int size = kFirstListSize; size <= kLargestListSize; size *= 2) {
        // The extra zero byte, of which List is not told, ends the text even when the listing
        // fills the buffer.
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
        int count = api.List(buffer.data(), size);
        if (count == -2) throw Error(Failure::kLibrary, "List ran out of memory");
        if (count == 0) return {};
        if (count > 0) return ParseListing(buffer.data());
    }
    throw Error(Failure::kLibrary, "List failed: the device listing does not fit 1 MiB");
}

// The pointer leads into entries and is valid only as long as that vector is unchanged.
const DeviceEntry* FindEntry(const std::vector<DeviceEntry>& entries, std::string_view wanted) {
    for (const DeviceEntry& entry : entries)
        if (entry.name == wanted || entry.port == wanted) return &entry;
    return nullptr;
}

} // namespace rz740::client

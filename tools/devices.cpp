#include "devices.h"

#include <vector>

#include "tool_error.h"

namespace rz740ctl {

namespace {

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

DeviceEntry MakeEntry(const std::string& name, const std::string& details) {
    std::vector<std::string> f = Split(details, '&');
    f.resize(6);
    return DeviceEntry{name, f[0], f[1], f[2], f[3], f[4], f[5]};
}

constexpr int kFirstListSize = 4096;
constexpr int kLargestListSize = 1 << 20;

} // namespace

std::vector<DeviceEntry> ParseListing(std::string_view text) {
    std::vector<DeviceEntry> entries;
    if (text.empty()) return entries;
    std::vector<std::string> items = Split(text, ',');
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) entries.push_back(MakeEntry(items[i], items[i + 1]));
    return entries;
}

std::vector<DeviceEntry> ListDevices(const LibraryApi& api) {
    for (int size = kFirstListSize; size <= kLargestListSize; size *= 2) {
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
        int count = api.List(buffer.data(), size);
        if (count == -2) throw ToolError("List ran out of memory");
        if (count == 0) return {};
        if (count > 0) return ParseListing(buffer.data());
    }
    throw ToolError("List failed: the device listing does not fit 1 MiB");
}

const DeviceEntry& ChooseDevice(const std::vector<DeviceEntry>& devices, const std::string& wanted) {
    if (devices.empty()) throw ToolError("no controller found");
    if (wanted.empty()) return devices.front();
    for (const DeviceEntry& entry : devices)
        if (entry.name == wanted || entry.port == wanted) return entry;
    throw ToolError("no controller named " + wanted + " (try: rz740ctl list)");
}

OpenController::OpenController(const LibraryApi& api, const std::string& wanted, int baudRate, int timeoutSeconds)
    : api_(api), device_(ChooseDevice(ListDevices(api), wanted)) {
    handle_ = api_.Open(device_.name.c_str(), baudRate, timeoutSeconds);
    if (handle_ < 0) throw ToolError("cannot open " + device_.name + " on " + device_.port);
}

OpenController::~OpenController() {
    if (handle_ >= 0) api_.Close(handle_);
}

void Check(int result, const std::string& what) {
    if (result != 0) throw ToolError(what + " failed");
}

} // namespace rz740ctl

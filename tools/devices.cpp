/*
 * Lists the controllers through the library, picks one and keeps it open for as long as an object
 * lives. OpenController's constructor runs the whole path: ListDevices feeds ParseListing,
 * ChooseDevice selects, then Open is called. Later calls go through Check, which turns a result
 * other than 0 into a ToolError with a reason from WhyFailed. The LibraryApi is held by reference
 * and has to outlive the object.
 */
#include "devices.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

// Empty parts are kept, so the result has one part more than there are separators: "a,,b" gives
// three, and an empty text gives one.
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

// Five "&" mean six parts from Split, which is what lets MakeEntry index f[0] to f[5] unchecked.
bool IsDetails(const std::string& item) {
    return static_cast<std::size_t>(std::count(item.begin(), item.end(), '&')) == kDetailFields - 1;
}

DeviceEntry MakeEntry(const std::string& name, const std::string& details) {
    std::vector<std::string> f = Split(details, '&');
    // Filled by position, so the order of DeviceEntry's members has to match that of the details.
    return DeviceEntry{name, f[0], f[1], f[2], f[3], f[4], f[5]};
}

constexpr int kFirstListSize = 4096;
constexpr int kLargestListSize = 1 << 20;

} // namespace

std::vector<DeviceEntry> ParseListing(std::string_view text) {
    std::vector<DeviceEntry> entries;
    if (text.empty()) return entries;
    std::vector<std::string> items = Split(text, ',');
    // Steps by two even past a rejected pair, and ignores an odd item at the end.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
        if (IsName(items[i]) && IsDetails(items[i + 1])) entries.push_back(MakeEntry(items[i], items[i + 1]));
    return entries;
}

std::vector<DeviceEntry> ListDevices(const LibraryApi& api) {
    for (int size = kFirstListSize; size <= kLargestListSize; size *= 2) {
        // The extra zero byte keeps the text terminated even if List fills all of size.
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
        int count = api.List(buffer.data(), size);
        if (count == -2) throw ToolError("List ran out of memory");
        if (count == 0) return {};
        // Other negative results fall through to a buffer twice as large, from 4096 bytes up to 1
        // MiB in nine tries.
        if (count > 0) return ParseListing(buffer.data());
    }
    throw ToolError("List failed: the device listing does not fit 1 MiB");
}

// The result refers into devices and is valid only as long as that vector; OpenController copies
// it out of a temporary list.
const DeviceEntry& ChooseDevice(const std::vector<DeviceEntry>& devices, const std::string& wanted,
                                const std::string& wantedNode) {
    if (devices.empty())
        throw ToolError("no controller found (to try rz740ctl without hardware, add --sim)", kExitNoController);
    if (wanted.empty()) return devices.front();
    for (const DeviceEntry& entry : devices)
        if (entry.name == wanted || entry.port == wanted) return entry;
    // A second pass, so that an exact name or port anywhere in the list wins over a resolved link.
    if (!wantedNode.empty())
        for (const DeviceEntry& entry : devices)
            if (entry.port == wantedNode) return entry;
    throw ToolError("no controller named " + Printable(wanted) + " (try: rz740ctl list)", kExitNoController);
}

OpenController::OpenController(const LibraryApi& api, const std::string& wanted, int baudRate, int timeoutSeconds)
    : api_(api), device_(ChooseDevice(ListDevices(api), wanted, ResolvedDevicePath(wanted))) {
    std::string where = Printable(device_.name) + " on " + Printable(device_.port);
    if (api_.IsOpen(device_.name.c_str()) == 1)
        throw ToolError("cannot open " + where + ": this process has it open already");
    handle_ = api_.Open(device_.name.c_str(), baudRate, timeoutSeconds);
    // 0 is a valid handle. Past this line the constructor throws, so the destructor does not run,
    // and there is nothing to close.
    if (handle_ >= 0) return;
    // The library says no more than -1; what it knows afterwards, and the host, narrow it down.
    if (api_.IsOpen(device_.name.c_str()) == -2)
        throw ToolError("cannot open " + where + ": it is gone (unplugged?)", kExitNoController);
    std::string reason = ExplainOpenFailure(device_.port);
    throw ToolError("cannot open " + where + ": " +
                    (reason.empty() ? "the port would not open (in use by another program, no permission, or unplugged)"
                                    : Printable(reason)));
}

OpenController::~OpenController() {
    if (handle_ >= 0) api_.Close(handle_);
}

std::string OpenController::Identification() const {
    char id[512];
    std::memset(id, 0, sizeof id);
    Check(api_.GetId(handle_, id), "reading the identification");
    id[sizeof id - 1] = '\0';
    std::string text = id;
    // For a text of line ends only, the search gives npos, and npos + 1 wraps to 0, so everything
    // is erased.
    text.erase(text.find_last_not_of("\r\n") + 1);
    return text;
}

void OpenController::Check(int result, const std::string& what) const {
    if (result != 0) throw ToolError(what + " failed: " + WhyFailed());
}

// Calls GetId directly and not through Identification, whose Check would lead back here without
// end if the controller stays silent.
std::string OpenController::WhyFailed() const {
    // A second, harmless query tells a silent controller from one that refused the command.
    // (Where the library offers a trace of its exchanges, its reason goes here.)
    char id[512];
    std::memset(id, 0, sizeof id);
    if (api_.GetId(handle_, id) == 0) return "the controller refused it";
    if (api_.IsOpen(device_.name.c_str()) == -2) return "the controller is gone (unplugged?)";
    return "the controller does not answer (time-out)";
}

} // namespace rz740ctl

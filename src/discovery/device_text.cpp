/*
 * Cuts vendor ids, product ids, serial parts and port names out of device texts by searching for
 * fixed markers, without system calls or shared state. The id parsers all go through FourAfter,
 * whose length check covers them, and differ in how they treat letter case. FourAfter and the part
 * helpers return views into the text they were given, so a function that lowers a text first keeps
 * that copy in a local for as long as its views are used.
 */
#include "discovery/device_text.h"

namespace rz740 {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The part of an instance ID that starts at `from`, up to the next "\" or the end.
std::string_view PartFrom(std::string_view text, std::size_t from) {
    std::size_t end = text.find('\\', from);
    // `from` may equal the length, as behind a closing "\", and gives an empty part; beyond it,
    // substr would throw.
    return text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

// The serial part: the text after the first "\" at or behind `from`; empty when there is none.
std::string_view SerialPartAfter(std::string_view id, std::size_t from) {
    std::size_t slash = id.find('\\', from);
    return slash == std::string_view::npos ? std::string_view() : PartFrom(id, slash + 1);
}

// Ids behind one spelling of the markers; `lower` turns them to lower case.
std::optional<InstanceKey> KeyWithMarkers(std::string_view id, std::string_view vidMarker,
                                          std::string_view pidMarker, bool lower) {
    auto vid = FourAfter(id, vidMarker);
    auto pid = FourAfter(id, pidMarker);
    if (!vid || !pid) return std::nullopt;
    InstanceKey key;
    key.vendorId = lower ? LowerAscii(*vid) : std::string(*vid);
    key.productId = lower ? LowerAscii(*pid) : std::string(*pid);
    key.serialNumber = std::string(SerialPartAfter(id, id.find(pidMarker) + pidMarker.size()));
    std::size_t amp = key.serialNumber.find('&');
    // Only the first "&" changes: "6&1a2b&0&2" is kept as "6-1a2b&0&2".
    if (amp != std::string::npos) key.serialNumber[amp] = '-';
    return key;
}

bool HasMarkers(std::string_view id, std::string_view vidMarker, std::string_view pidMarker) {
    return Contains(id, vidMarker) && Contains(id, pidMarker);
}

} // namespace

std::string SanitizeField(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == ',' || c == '&') c = '-';
    return out;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::optional<std::string_view> FourAfter(std::string_view text, std::string_view marker) {
    std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t from = at + marker.size();
    // The subtraction cannot wrap, because a found marker ends inside the text; "pid_60" leaves 2
    // and gives nothing.
    if (text.size() - from < 4) return std::nullopt;
    return text.substr(from, 4);
}

PortNameSpan ParseComPortName(std::string_view name) {
    std::size_t paren = name.find("(COM");
    if (paren == std::string_view::npos) return {};
    std::size_t start = paren + 1;
    if (name.size() - start < 4) return {}; // "COM" with nothing behind it names no port
    // In "USB Serial Port (COM12)" start is 17 and the length grows from 4 to 5, then stops at the
    // ")".
    std::size_t length = 4;
    while (length < 6 && start + length < name.size() && IsDigit(name[start + length])) ++length;
    return PortNameSpan{true, start, length};
}

bool HasOwnSerialNumber(std::string_view instanceId) {
    std::string id = LowerAscii(instanceId);
    if (!Contains(id, "pid") || !Contains(id, "vid")) return false;
    // Such an ID can end in a part without "&", such as "0000", which the last test would take for
    // a serial number.
    if (Contains(id, "ftdibus\\vid")) return false;
    std::size_t pid = id.find("pid_");
    if (pid == std::string::npos) return false;
    std::size_t slash = id.find('\\', pid + 4);
    if (slash == std::string::npos) return false;
    std::string_view part = PartFrom(id, slash + 1);
    return !part.empty() && !Contains(part, "&");
}

bool SameUsbIds(std::string_view instanceId, std::string_view parentId) {
    std::string a = LowerAscii(instanceId), b = LowerAscii(parentId);
    auto vidA = FourAfter(a, "vid_"), pidA = FourAfter(a, "pid_");
    auto vidB = FourAfter(b, "vid_"), pidB = FourAfter(b, "pid_");
    // Two IDs that both lack a marker must not count as a match, and an empty optional must not be
    // read.
    if (!vidA || !pidA || !vidB || !pidB) return false;
    return *vidA == *vidB && *pidA == *pidB;
}

std::optional<InstanceKey> ParseInstanceKey(std::string_view id) {
    // The pair is chosen by presence alone: with both lower-case markers there, the upper-case
    // pair is not tried even if an id is too short. An ID with only "vid_" and "PID_" gives
    // nothing.
    if (HasMarkers(id, "vid_", "pid_")) return KeyWithMarkers(id, "vid_", "pid_", false);
    if (HasMarkers(id, "VID_", "PID_")) return KeyWithMarkers(id, "VID_", "PID_", true);
    return std::nullopt;
}

std::optional<HidIds> ParseHidIdText(std::string_view devicePath) {
    std::string path = LowerAscii(devicePath);
    auto vid = FourAfter(path, "vid_"), pid = FourAfter(path, "pid_");
    if (!vid || !pid) return std::nullopt;
    return HidIds{std::string(*vid), std::string(*pid)};
}

} // namespace rz740

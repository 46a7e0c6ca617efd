// The text functions of discovery over arbitrary device texts: SanitizeField,
// LowerAscii, ParseComPortName, HasOwnSerialNumber, SameUsbIds, ParseHidIds
// and the instance-ID key behind FindUsbRecord. The input is two texts (a
// length byte and the first, then the rest as the second).
// Property: no crash or read past a text (ASan), and the same answer as the
// plain restatement of each rule below: a marker with fewer than four
// characters behind it yields no id, and a port name needs the character
// behind "(COM".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "discovery/device_text.h"
#include "discovery/hid_devices.h"
#include "reference.h"
#include "devices/device_table.h"
#include "util/fixed_text.h"

using namespace rz740;
using fuzzref::Check;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length is compared before the loop, because the loop indexes `out` with positions taken from
// `text`.
void CheckSanitize(const std::string& text) {
    std::string out = SanitizeField(text);
    Check(out.size() == text.size(), "SanitizeField keeps the length");
    for (std::size_t i = 0; i < text.size(); ++i) {
        char expected = text[i] == ',' || text[i] == '&' ? '-' : text[i];
        Check(out[i] == expected, "SanitizeField changes only \",\" and \"&\"");
    }
    Check(LowerAscii(text) == fuzzref::Lower(text), "LowerAscii");
}

// For "USB (COM12)" the parenthesis is at 4, so the span starts at 5; the "2" at 9 is a digit and
// the ")" at 10 is not, giving length 5, "COM12".
void CheckComPortName(const std::string& name) {
    PortNameSpan span = ParseComPortName(name);
    std::size_t paren = name.find("(COM");
    // The five characters are "(COM" and one more of any kind, so "(COMx" counts as found with
    // length 4. Only the first "(COM" in the name is looked at.
    bool found = paren != std::string::npos && paren + 5 <= name.size();
    Check(span.found == found, "ParseComPortName finds a name exactly behind \"(COM\" and one character");
    if (!found) return;
    std::size_t start = paren + 1, length = 4;
    // Only digits lengthen the span, and a third one counts only behind a second. It stops at six
    // characters, so "(COM1234)" yields "COM123".
    if (start + 4 < name.size() && IsDigit(name[start + 4])) {
        length = 5;
        if (start + 5 < name.size() && IsDigit(name[start + 5])) length = 6;
    }
    Check(span.start == start && span.length == length, "ParseComPortName span");
    Check(span.start + span.length <= name.size(), "the span lies inside the text");
}

// The serial is the part between the first backslash behind "pid_" and the next one.
// "USB\VID_1234&PID_5678\A1B2" has its own; with "5&2c1" as the last part the "&" makes the answer
// false.
bool ReferenceOwnSerial(const std::string& instanceId) {
    std::string id = fuzzref::Lower(instanceId);
    if (id.find("pid") == std::string::npos || id.find("vid") == std::string::npos) return false;
    if (id.find("ftdibus\\vid") != std::string::npos) return false;
    std::size_t pid = id.find("pid_");
    if (pid == std::string::npos) return false;
    std::size_t slash = id.find('\\', pid + 4);
    if (slash == std::string::npos) return false;
    // Without a second backslash `find` returns npos, the length becomes huge and `substr` clips
    // it to the end of the text. A backslash at the very end gives an empty part.
    std::string part = id.substr(slash + 1, id.find('\\', slash + 1) - (slash + 1));
    return !part.empty() && part.find('&') == std::string::npos;
}

// All four ids must be present, since otherwise two texts without ids would compare equal as empty
// strings.
bool ReferenceSameIds(const std::string& a, const std::string& b) {
    std::string la = fuzzref::Lower(a), lb = fuzzref::Lower(b);
    std::string va = fuzzref::FourAfter(la, "vid_"), pa = fuzzref::FourAfter(la, "pid_");
    std::string vb = fuzzref::FourAfter(lb, "vid_"), pb = fuzzref::FourAfter(lb, "pid_");
    if (va.empty() || pa.empty() || vb.empty() || pb.empty()) return false;
    return va == vb && pa == pb;
}

// Both markers must have the same case: the lower-case pair is tried first, then the upper-case
// pair, and "vid_" with "PID_" gives no key. "USB\VID_12AB&PID_00CD\X&1" becomes "12ab", "00cd"
// and "X-1".
std::optional<InstanceKey> ReferenceKey(const std::string& id) {
    const char* vidMarker = "vid_";
    const char* pidMarker = "pid_";
    bool lower = false;
    if (id.find("vid_") == std::string::npos || id.find("pid_") == std::string::npos) {
        if (id.find("VID_") == std::string::npos || id.find("PID_") == std::string::npos) return std::nullopt;
        vidMarker = "VID_";
        pidMarker = "PID_";
        lower = true;
    }
    InstanceKey key;
    key.vendorId = fuzzref::FourAfter(id, vidMarker);
    key.productId = fuzzref::FourAfter(id, pidMarker);
    if (key.vendorId.empty() || key.productId.empty()) return std::nullopt;
    // Only ids behind upper-case markers are folded; "vid_12AB" keeps "12AB". The serial part
    // keeps its case either way.
    if (lower) {
        key.vendorId = fuzzref::Lower(key.vendorId);
        key.productId = fuzzref::Lower(key.productId);
    }
    std::size_t slash = id.find('\\', id.find(pidMarker) + 4);
    // An ID with no backslash behind the product marker still yields a key, with the serial number
    // left empty.
    if (slash != std::string::npos) key.serialNumber = id.substr(slash + 1, id.find('\\', slash + 1) - (slash + 1));
    std::size_t amp = key.serialNumber.find('&');
    // Only the first "&" is replaced, so "5&2&1" becomes "5-2&1", whereas SanitizeField replaces
    // every one.
    if (amp != std::string::npos) key.serialNumber[amp] = '-';
    return key;
}

void CheckInstanceKey(const std::string& id) {
    std::optional<InstanceKey> key = ParseInstanceKey(id), expected = ReferenceKey(id);
    // Presence is compared first because the checks below dereference both keys.
    Check(key.has_value() == expected.has_value(), "ParseInstanceKey finds ids");
    if (!key) return;
    Check(key->vendorId == expected->vendorId && key->productId == expected->productId, "ParseInstanceKey ids");
    Check(key->serialNumber == expected->serialNumber, "ParseInstanceKey serial part");
}

void CheckHidIds(const std::string& path) {
    DeviceRecord record;
    ParseHidIds(path, record);
    // Index 4 is the place of the NUL behind a four-character id.
    Check(record.vendorId[4] == '\0' && record.productId[4] == '\0', "the id fields stay terminated");
    std::string lower = fuzzref::Lower(path);
    std::string vid = fuzzref::FourAfter(lower, "vid_"), pid = fuzzref::FourAfter(lower, "pid_");
    // One missing id empties both expectations: a path with only a vendor id must leave both
    // fields empty.
    if (vid.empty() || pid.empty()) vid = pid = "";
    // The four characters may include a NUL from the input, where the text of the field ends, so
    // the expected id goes through CString first.
    Check(FieldText(record.vendorId) == fuzzref::CString(vid), "ParseHidIds vendor id");
    Check(FieldText(record.productId) == fuzzref::CString(pid), "ParseHidIds product id");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzref::Input in(data, size);
    // The first text must be read before Rest takes what is left of the input.
    std::string first = in.Text();
    std::string second = in.Rest();
    for (const std::string* text : {&first, &second}) {
        CheckSanitize(*text);
        CheckComPortName(*text);
        Check(HasOwnSerialNumber(*text) == ReferenceOwnSerial(*text), "HasOwnSerialNumber");
        CheckInstanceKey(*text);
        CheckHidIds(*text);
    }
    Check(SameUsbIds(first, second) == ReferenceSameIds(first, second), "SameUsbIds");
    return 0;
}

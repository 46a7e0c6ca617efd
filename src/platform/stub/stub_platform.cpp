/*
 * Turns UTF-16 into ASCII and assembles one shared platform from function-local statics, which are
 * built on the first StubPlatform call.
 */
#include "platform/stub/stub_platform.h"

namespace rz740 {

std::string AsciiText(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit == 0) break;
        // A surrogate pair is two units, so one such character becomes two question marks.
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
}

std::string StubText::ToAnsi(std::u16string_view text) { return AsciiText(text); }

Platform& StubPlatform() {
    static StubSerial serial;
    static StubPortDevices ports;
    static StubHid hid;
    static StubUsb usb;
    static StubText text;
    static Platform platform{&serial, &ports, &hid, &usb, &text, nullptr, nullptr}; // no scan, no trace
    return platform;
}

} // namespace rz740

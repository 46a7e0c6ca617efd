// The reply conversions of the getters, through the exports on an open
// controller whose far end answers with the fuzz bytes: GetActualTemperature
// (GetFloat), GetStatus (GetInt), GetId (GetText), GetPIDParameter (the PID
// tuple) and GetMonitorMessage (the monitor split); the first byte picks one.
// Property: no crash or overrun; the call succeeds exactly when the reply (up
// to a NUL byte) holds a prompt, no "CMD_NOT_DEFINED", fits the 256-byte
// reply buffer with its NUL, and has the shape of the query's answer (a
// number first; an integer without a fraction; the tuple's four fields; the
// monitor's 22 with a number first); then it stores what the reference
// conversions of reference.h make of the reply text (before the first ">")
// or, for the tuple and the monitor report, of the whole reply; on failure it
// stores nothing. GetId never writes past 256 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"
#include "reference.h"
#include "devices/device_table.h"
#include "support/seeded_port.h"
#include "util/fixed_text.h"

using namespace rz740;
using fuzzref::Check;

namespace {

// One machine with one open controller (handle 0) for the whole run.
ScriptedLine& Line() {
    static std::shared_ptr<ScriptedLine> line = [] {
        static VirtualMachine machine;
        UsePlatform(&machine.platform());
        auto l = std::make_shared<ScriptedLine>();
        machine.serial.Attach("COM5", l);
        test::SeedSerialPort("COM5", "SN000001");
        Check(Open("SN000001", 115200, 1) == 0, "the controller opens");
        std::atexit([] { Close(0); }); // releases the port's buffers before the leak check
        return l;
    }();
    return *line;
}

// Whether the exchange succeeds with this reply, and the whole reply then.
bool Delivered(const std::string& bytes, std::string& whole) {
    whole = fuzzref::CString(bytes);
    if (whole.find("CMD_NOT_DEFINED") != std::string::npos) return false;
    if (whole.find_first_of("<>") == std::string::npos) return false; // time-out
    return whole.size() + 1 <= 256;
}

void CheckFloat(bool ok, const std::string& text) {
    float value = -7.0f;
    ok = ok && fuzzref::BeginsWithDecimal(text);
    int result = GetActualTemperature(0, 1, &value);
    Check(result == (ok ? 0 : -1), "GetActualTemperature result");
    Check(ok ? value == fuzzref::Float(text) : value == -7.0f, "GetActualTemperature value");
}

void CheckInt(bool ok, const std::string& text) {
    int value = -7;
    ok = ok && fuzzref::BeginsWithWholeNumber(text);
    int result = GetStatus(0, &value);
    Check(result == (ok ? 0 : -1), "GetStatus result");
    Check(ok ? value == fuzzref::Int(text) : value == -7, "GetStatus value");
}

void CheckText(bool ok, const std::string& text) {
    char buffer[256 + 32];
    std::memset(buffer, 0xEE, sizeof buffer);
    int result = GetId(0, buffer);
    Check(result == (ok ? 0 : -1), "GetId result");
    for (std::size_t i = 256; i < sizeof buffer; ++i) Check(buffer[i] == '\xEE', "GetId wrote past 256 bytes");
    if (!ok) {
        Check(buffer[0] == '\xEE', "GetId stored on failure");
        return;
    }
    Check(std::memcmp(buffer, text.c_str(), text.size() + 1) == 0, "GetId text");
}

void CheckTuple(bool ok, const std::string& whole) {
    float p = -7, i = -7, d = -7;
    int period = -7;
    fuzzref::PidFields f;
    ok = ok && fuzzref::SplitPid(whole, f);
    int result = GetPIDParameter(0, 1, &p, &i, &d, &period);
    Check(result == (ok ? 0 : -1), "GetPIDParameter result");
    if (!ok) {
        Check(p == -7 && i == -7 && d == -7 && period == -7, "GetPIDParameter stored on failure");
        return;
    }
    Check(p == fuzzref::Float(f.p) && i == fuzzref::Float(f.i) && d == fuzzref::Float(f.d) &&
              period == fuzzref::Int(f.period),
          "GetPIDParameter values");
}

void CheckMonitor(bool ok, const std::string& whole) {
    MonitorRecord one, two, pattern;
    std::memset(&one, 0xA5, sizeof one);
    std::memset(&two, 0xA5, sizeof two);
    std::memset(&pattern, 0xA5, sizeof pattern);
    std::vector<std::string> tokens = fuzzref::CommaTokens(whole);
    bool accepted = ok && tokens.size() == 22 && fuzzref::BeginsWithDecimal(tokens[0]);
    int result = GetMonitorMessage(0, &one, &two);
    Check(result == (accepted ? 0 : -1), "GetMonitorMessage result");
    if (!accepted) {
        Check(std::memcmp(&one, &pattern, sizeof one) == 0 && std::memcmp(&two, &pattern, sizeof two) == 0,
              "GetMonitorMessage stored on failure");
        return;
    }
    Check(one.value1 == fuzzref::Float(tokens[0]) && one.value3 == fuzzref::Int(tokens[2]) &&
              two.value1 == fuzzref::Float(tokens[11]) && two.value11 == fuzzref::Int(tokens[21]),
          "GetMonitorMessage values");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ScriptedLine& line = Line();
    line.ClearQueue();
    line.writes.clear();
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    line.Reply(bytes);
    std::string whole;
    bool ok = Delivered(bytes, whole);
    std::string text = whole.substr(0, whole.find('>'));
    switch (data[0] % 5) {
    case 0: CheckFloat(ok, text); break;
    case 1: CheckInt(ok, text); break;
    case 2: CheckText(ok, text); break;
    case 3: CheckTuple(ok, whole); break;
    default: CheckMonitor(ok, whole); break;
    }
    Check(line.writes.size() == 1, "one command per call");
    return 0;
}

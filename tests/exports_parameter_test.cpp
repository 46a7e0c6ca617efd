// The 71 parameter exports through the virtual line: one table of cases,
// each a call, the exact bytes written (or none, for a refusal), a canned
// reply and what the caller's storage holds afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <climits>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "support/virtual_fixture.h"

namespace rz740::test {
namespace {

// Runs the parameter exports through a table in which each case names a call, the bytes it must
// write, the reply and what the caller's storage holds afterwards. The small factories wrap
// exports of different signatures into one Call type, which takes a handle and reports the stored
// value as text. ChannelRows describes the per-channel exports and ExpandChannelRow turns each row
// into several cases; EdgeCases adds the rest, and AllCases joins them. Two tests go over the
// whole list, once on the open handle 0 and once on handles that are not open. The monitor report,
// which fills two records, has its own table at the end.
constexpr int kUntouchedInt = -12345;
// Like the integer marker, this must differ from every value a case expects to be stored, or a
// real result would read as untouched. It is exact in binary, so comparing with == is reliable.
constexpr float kUntouchedFloat = -123.25f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string Shown(float value) {
    char text[32];
    // Nine significant digits tell any two floats apart, while simple values stay short: 25.5
    // prints as 25.5 and 250 as 250.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}
std::string Shown(int value) { return std::to_string(value); }

// What a getter's storage holds: its value as text, or "untouched".
template <typename T>
std::string StoredText(T value, T untouched) {
    // Decided by value, so a getter that stored the marker itself would pass for one that stored
    // nothing.
    return value == untouched ? "untouched" : Shown(value);
}

// An export called with its arguments: runs it on a handle and tells what it stored.
struct Call {
    // The call in readable form, such as "SetMode(ch1, 3)"; it is printed on failure and supplies
    // the test's name.
    std::string what;
    // The handle is left open so that the same call can run on the good handle and on bad ones.
    std::function<int(int handle, std::string& stored)> run;
};

// Expands to two arguments, the function's name as text and the function itself, so the name shown
// cannot differ from the export called.
#define FN(f) #f, f

std::string Args(int channel, const std::string& rest = "") {
    // Channel 1 with "25" gives "(ch1, 25)", and without a second text "(ch1)".
    return "(ch" + std::to_string(channel) + (rest.empty() ? "" : ", " + rest) + ")";
}

// The lambda captures by value because the Call lives on long after this function has returned.
// With null set the export gets no target, the local variable keeps its marker, and the stored
// text is "untouched".
Call GetI(const char* name, int (*f)(int, int, int*), int channel, bool null = false) {
    return {name + Args(channel, null ? "null" : ""), [=](int h, std::string& stored) {
                int value = kUntouchedInt;
                int result = f(h, channel, null ? nullptr : &value);
                stored = StoredText(value, kUntouchedInt);
                return result;
            }};
}
// The form for device-wide exports. The compiler picks between the two by the signature of the
// function passed.
Call GetI(const char* name, int (*f)(int, int*), bool null = false) {
    return {std::string(name) + (null ? "(null)" : "()"), [=](int h, std::string& stored) {
                // A fresh variable for each run, so a value from an earlier handle cannot leak
                // into the next check.
                int value = kUntouchedInt;
                int result = f(h, null ? nullptr : &value);
                stored = StoredText(value, kUntouchedInt);
                return result;
            }};
}
Call GetF(const char* name, int (*f)(int, int, float*), int channel, bool null = false) {
    return {name + Args(channel, null ? "null" : ""), [=](int h, std::string& stored) {
                float value = kUntouchedFloat;
                int result = f(h, channel, null ? nullptr : &value);
                stored = StoredText(value, kUntouchedFloat);
                return result;
            }};
}
// A PID-tuple getter; nullAt (0 to 3) passes a null pointer in that place.
Call GetTuple(const char* name, int (*f)(int, int, float*, float*, float*, int*), int channel, int nullAt = -1) {
    // The position goes into the name, as in null2, so the cases for different pointers can be
    // told apart.
    return {name + Args(channel, nullAt >= 0 ? "null" + std::to_string(nullAt) : ""), [=](int h, std::string& stored) {
                float p = kUntouchedFloat, i = kUntouchedFloat, d = kUntouchedFloat;
                int period = kUntouchedInt;
                // At most one of the four pointers is null; the others point at real variables, so
                // a partial write would show.
                int result = f(h, channel, nullAt == 0 ? nullptr : &p, nullAt == 1 ? nullptr : &i,
                               nullAt == 2 ? nullptr : &d, nullAt == 3 ? nullptr : &period);
                // All four have to keep their markers. If just some were written, the text would
                // list the new values next to -123.25 or -12345 and match no expectation.
                bool untouched = p == kUntouchedFloat && i == kUntouchedFloat && d == kUntouchedFloat &&
                                 period == kUntouchedInt;
                stored = untouched ? "untouched" : Shown(p) + " " + Shown(i) + " " + Shown(d) + " " + Shown(period);
                return result;
            }};
}
// A setter has no storage to fill, so it reports "untouched" by itself and fits the same checks as
// a getter.
Call SetI(const char* name, int (*f)(int, int, int), int channel, int value) {
    return {name + Args(channel, std::to_string(value)), [=](int h, std::string& stored) {
                stored = "untouched";
                return f(h, channel, value);
            }};
}
Call SetDevice(const char* name, int (*f)(int, int), int value) {
    return {std::string(name) + "(" + std::to_string(value) + ")", [=](int h, std::string& stored) {
                stored = "untouched";
                return f(h, value);
            }};
}
Call SetB(const char* name, int (*f)(int, int, unsigned char), int channel, unsigned char value) {
    // to_string promotes the byte to int, so 255 is shown as the number and not as a character.
    return {name + Args(channel, std::to_string(value)), [=](int h, std::string& stored) {
                stored = "untouched";
                return f(h, channel, value);
            }};
}
Call SetF(const char* name, int (*f)(int, int, float), int channel, float value) {
    // Also takes infinities and NaN, which print as words in the name.
    return {name + Args(channel, Shown(value)), [=](int h, std::string& stored) {
                stored = "untouched";
                return f(h, channel, value);
            }};
}
Call ExecChannel(const char* name, int (*f)(int, int), int channel) {
    return {name + Args(channel), [=](int h, std::string& stored) {
                stored = "untouched";
                return f(h, channel);
            }};
}
Call ExecDevice(const char* name, int (*f)(int)) {
    return {std::string(name) + "()", [=](int h, std::string& stored) {
                stored = "untouched";
                return f(h);
            }};
}

// ---- The table ------------------------------------------------------------------

struct ExportCase {
    // Holds no handle; the tests pass one in when they run it.
    Call call;
    std::string reply;  // queued before the call; empty: the controller stays silent
    std::string sent;   // the exact bytes written; empty: nothing may be written
    // What the export itself returns: 0 for success, -1 for a refusal or a failed exchange.
    int result;
    std::string stored; // the caller's storage afterwards
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.call.what; }

// A getter that sends sent, gets reply and stores stored.
ExportCase Reads(Call call, std::string sent, std::string reply, std::string stored) {
    // The arguments are moved into a different order here: the struct wants the reply before the
    // sent bytes.
    return {std::move(call), std::move(reply), std::move(sent), 0, std::move(stored)};
}
// A setter or action that sends sent and gets the prompt.
ExportCase Sends(Call call, std::string sent) { return {std::move(call), ">", std::move(sent), 0, "untouched"}; }
// Refused before anything is sent.
ExportCase Refused(Call call) { return {std::move(call), "", "", -1, "untouched"}; }
// Sent, but the exchange fails (reply "" is a time-out); nothing stored.
ExportCase FailsAfter(Call call, std::string sent, std::string reply) {
    // Unlike Refused this expects the command on the line, which separates a failed exchange from
    // an argument turned down beforehand.
    return {std::move(call), std::move(reply), std::move(sent), -1, "untouched"};
}

// One per-channel export: its call on a channel (with a null target when
// asked), the command it sends on channel 1 and 2, and for a getter the
// reply and what it stores. Expands to both channels, channels 0 and 3, and
// a null target.
struct ChannelRow {
    // Makes the call for any channel, so that one row yields the good and the refused variants.
    // Setters and actions ignore null.
    std::function<Call(int channel, bool null)> call;
    // Decides whether the case with a null target is added; a setter has no target to leave out.
    bool getter;
    // The command for each channel is written out in full, because the channel number can stand
    // inside it, as in APID1PAR?.
    std::string sent1, sent2, reply, stored;
};

ChannelRow IntGetter(const char* name, int (*f)(int, int, int*), std::string s1, std::string s2, std::string reply,
                     std::string stored) {
    // Name and function are captured by value, since the row keeps this factory beyond the call.
    return {[=](int ch, bool null) { return GetI(name, f, ch, null); }, true, s1, s2, reply, stored};
}
ChannelRow FloatGetter(const char* name, int (*f)(int, int, float*), std::string s1, std::string s2,
                       std::string reply, std::string stored) {
    return {[=](int ch, bool null) { return GetF(name, f, ch, null); }, true, s1, s2, reply, stored};
}
ChannelRow TupleGetter(const char* name, int (*f)(int, int, float*, float*, float*, int*), std::string s1,
                       std::string s2, std::string reply, std::string stored) {
    // A null target means the first of the four pointers here. The table of edge cases covers the
    // other three for GetPIDParameter.
    return {[=](int ch, bool null) { return GetTuple(name, f, ch, null ? 0 : -1); }, true, s1, s2, reply, stored};
}
ChannelRow IntSetter(const char* name, int (*f)(int, int, int), int value, std::string s1, std::string s2) {
    // The prompt alone is the good answer to a setter, and nothing is stored.
    return {[=](int ch, bool) { return SetI(name, f, ch, value); }, false, s1, s2, ">", "untouched"};
}
ChannelRow ByteSetter(const char* name, int (*f)(int, int, unsigned char), unsigned char value, std::string s1,
                      std::string s2) {
    return {[=](int ch, bool) { return SetB(name, f, ch, value); }, false, s1, s2, ">", "untouched"};
}
ChannelRow FloatSetter(const char* name, int (*f)(int, int, float), float value, std::string s1, std::string s2) {
    return {[=](int ch, bool) { return SetF(name, f, ch, value); }, false, s1, s2, ">", "untouched"};
}
ChannelRow Action(const char* name, int (*f)(int, int), std::string s1, std::string s2) {
    // An action takes just the channel, so it has neither a value nor a target.
    return {[=](int ch, bool) { return ExecChannel(name, f, ch); }, false, s1, s2, ">", "untouched"};
}

const std::vector<ChannelRow>& ChannelRows() {
    // Built on the first call and then kept. The rows fix the scale of each setter: 25 degrees
    // goes out as 250, 12.5 volts as 125, a current of 1.5 as 1500, a Hart constant of 0.0012 as
    // 12 and a P value of 1.5 as 150. Beta, T0 and R0 are cut to whole numbers, so 3950.9 becomes
    // 3950. Getters do not undo the scale: the reply 250 is stored as 250. A new per-channel
    // export needs one row here.
    static const std::vector<ChannelRow> rows = {
        ByteSetter(FN(EnableChannel), 1, "EN1=1\r", "EN2=1\r"),
        FloatGetter(FN(GetActualTemperature), "TACT1?\r", "TACT2?\r", "25.5\r>", "25.5"),
        FloatSetter(FN(SetTargetTemperature), 25.0f, "TSET1=250\r", "TSET2=250\r"),
        FloatGetter(FN(GetTargetTemperature), "TSET1?\r", "TSET2?\r", "250\r>", "250"),
        IntSetter(FN(SetMaxTemperature), -5, "TMAX1=-5\r", "TMAX2=-5\r"),
        IntGetter(FN(GetMaxTemperature), "TMAX1?\r", "TMAX2?\r", "85\r>", "85"),
        IntSetter(FN(SetMinTemperature), -40, "TMIN1=-40\r", "TMIN2=-40\r"),
        IntGetter(FN(GetMinTemperature), "TMIN1?\r", "TMIN2?\r", "-40\r>", "-40"),
        FloatGetter(FN(GetOutputVoltage), "VOLT1?\r", "VOLT2?\r", "12.25\r>", "12.25"),
        IntGetter(FN(GetTargetOutputCurrent), "CSET1?\r", "CSET2?\r", "1500\r>", "1500"),
        IntGetter(FN(GetOutputCurrent), "CURR1?\r", "CURR2?\r", "-200\r>", "-200"),
        IntSetter(FN(SetOutputCurrent), -200, "CURR1=-200\r", "CURR2=-200\r"),
        FloatSetter(FN(SetMaxVoltage), 12.5f, "VMAX1=125\r", "VMAX2=125\r"),
        FloatGetter(FN(GetMaxVoltage), "VMAX1?\r", "VMAX2?\r", "12.5\r>", "12.5"),
        FloatSetter(FN(SetMaxCurrent), 1.5f, "CMAX1=1500\r", "CMAX2=1500\r"),
        FloatGetter(FN(GetMaxCurrent), "CMAX1?\r", "CMAX2?\r", "1.5\r>", "1.5"),
        IntSetter(FN(SetMode), 3, "MOD1=3\r", "MOD2=3\r"),
        IntGetter(FN(GetMode), "MOD1?\r", "MOD2?\r", "2\r>", "2"),
        FloatSetter(FN(SetSensorOffset), -0.5f, "OFFSET1=-5\r", "OFFSET2=-5\r"),
        FloatGetter(FN(GetSensorOffset), "OFFSET1?\r", "OFFSET2?\r", "-0.5\r>", "-0.5"),
        IntSetter(FN(SetSensorType), 7, "TYPE1=7\r", "TYPE2=7\r"),
        IntGetter(FN(GetSensorType), "TYPE1?\r", "TYPE2?\r", "7\r>", "7"),
        IntSetter(FN(SetSensorParameter), 4, "PARA1=4\r", "PARA2=4\r"),
        IntGetter(FN(GetSensorParameter), "PARA1?\r", "PARA2?\r", "4\r>", "4"),
        FloatSetter(FN(SetNtcBeta), 3950.9f, "BETA1=3950\r", "BETA2=3950\r"),
        FloatGetter(FN(GetNtcBeta), "BETA1?\r", "BETA2?\r", "3950\r>", "3950"),
        FloatSetter(FN(SetExtBeta), 3435.5f, "EXTBETA1=3435\r", "EXTBETA2=3435\r"),
        FloatGetter(FN(GetExtBeta), "EXTBETA1?\r", "EXTBETA2?\r", "3435\r>", "3435"),
        FloatSetter(FN(SetT0Constant), 25.9f, "T0CH1=25\r", "T0CH2=25\r"),
        FloatGetter(FN(GetT0Constant), "T0CH1?\r", "T0CH2?\r", "25\r>", "25"),
        FloatSetter(FN(SetR0Constant), 10000.5f, "R0CH1=10000\r", "R0CH2=10000\r"),
        FloatGetter(FN(GetR0Constant), "R0CH1?\r", "R0CH2?\r", "10000\r>", "10000"),
        FloatSetter(FN(SetHartAConstant), 0.0012f, "HARTA1=12\r", "HARTA2=12\r"),
        FloatGetter(FN(GetHartAConstant), "HARTA1?\r", "HARTA2?\r", "0.5\r>", "0.5"),
        FloatSetter(FN(SetHartBConstant), 0.0123f, "HARTB1=123\r", "HARTB2=123\r"),
        FloatGetter(FN(GetHartBConstant), "HARTB1?\r", "HARTB2?\r", "0.25\r>", "0.25"),
        FloatSetter(FN(SetHartCConstant), -0.0007f, "HARTC1=-7\r", "HARTC2=-7\r"),
        FloatGetter(FN(GetHartCConstant), "HARTC1?\r", "HARTC2?\r", "-0.125\r>", "-0.125"),
        IntSetter(FN(SetTriggerMode), 1, "TRIG1=1\r", "TRIG2=1\r"),
        IntGetter(FN(GetTriggerMode), "TRIG1?\r", "TRIG2?\r", "1\r>", "1"),
        TupleGetter(FN(GetPIDParameter), "PID1?\r", "PID2?\r", "1.5 0.25 0.75 1000\r>", "1.5 0.25 0.75 1000"),
        FloatGetter(FN(GetPIDParameterP), "KP1?\r", "KP2?\r", "1.50\r>", "1.5"),
        FloatSetter(FN(SetPIDParameterP), 1.5f, "KP1=150\r", "KP2=150\r"),
        FloatGetter(FN(GetPIDParameterI), "TI1?\r", "TI2?\r", "0.125\r>", "0.125"),
        FloatSetter(FN(SetPIDParameterI), 0.125f, "TI1=13\r", "TI2=13\r"),
        FloatGetter(FN(GetPIDParameterD), "TD1?\r", "TD2?\r", "0.75\r>", "0.75"),
        FloatSetter(FN(SetPIDParameterD), 1.005f, "TD1=101\r", "TD2=101\r"),
        IntGetter(FN(GetPIDParameterPeriod), "PERIOD1?\r", "PERIOD2?\r", "1000\r>", "1000"),
        IntSetter(FN(SetPIDParameterPeriod), -1, "PERIOD1=-1\r", "PERIOD2=-1\r"),
        TupleGetter(FN(GetAutoPIDResult), "APID1PAR?\r", "APID2PAR?\r", "2 0.5 0.25 500\r>", "2 0.5 0.25 500"),
        IntSetter(FN(ApplyAutoPIDResult), -7, "APID1APP=-7\r", "APID2APP=-7\r"),
        IntGetter(FN(GetAutoPIDState), "APID1ST?\r", "APID2ST?\r", "2\r>", "2"),
        IntSetter(FN(SetAutoPIDCtrl), 1, "APID1EN=1\r", "APID2EN=1\r"),
        IntGetter(FN(GetAutoPIDProgress), "APID1PGS?\r", "APID2PGS?\r", "55\r>", "55"),
        Action(FN(LoadDefaultPIDParameter), "PID1DEF!\r", "PID2DEF!\r"),
    };
    return rows;
}

// Both channels, the channels 0 and 3, and a null target.
void ExpandChannelRow(const ChannelRow& row, std::vector<ExportCase>& cases) {
    // The two good channels differ in the command they must send; reply and stored value are
    // shared.
    cases.push_back({row.call(1, false), row.reply, row.sent1, 0, row.stored});
    cases.push_back({row.call(2, false), row.reply, row.sent2, 0, row.stored});
    // Channels are 1 and 2, so 0, 3 and -1 have to be refused before a byte is written.
    cases.push_back(Refused(row.call(0, false)));
    cases.push_back(Refused(row.call(3, false)));
    cases.push_back(Refused(row.call(-1, false)));
    // Uses a valid channel, so that the null pointer is the sole reason for the refusal. A getter
    // row makes six cases and any other row five.
    if (row.getter) cases.push_back(Refused(row.call(1, true)));
}

// The device-wide exports, their null targets, and the edge cases.
std::vector<ExportCase> EdgeCases() {
    // The limits follow from the scaled value having to fit 32 bits. A target of 2.0e8 times 10 is
    // 2000000000 and passes, while a current of 3.0e6 times 1000 is 3000000000 and is refused. For
    // the unscaled beta, 2147483520 is the largest float below 2^31 and passes; 2147483648 does
    // not. Rounding uses the float product: 1.005 times 100 gives 100.5 in single precision and
    // goes out as 101. Integer replies beyond the range are clamped, not refused.
    return {
        // Device-wide exports.
        Reads(GetI(FN(GetStatus)), "ST?\r", "7\r>", "7"),
        Refused(GetI(FN(GetStatus), true)),
        Sends(SetDevice(FN(SetChannels), 1), "CHANNELS=1\r"),
        Sends(SetDevice(FN(SetChannels), 0), "CHANNELS=0\r"),
        Refused(SetDevice(FN(SetChannels), 2)),
        Refused(SetDevice(FN(SetChannels), -1)),
        Reads(GetI(FN(GetChannels)), "CHANNELS?\r", "1\r>", "1"),
        Refused(GetI(FN(GetChannels), true)),
        Sends(ExecDevice(FN(CopyParameters)), "COPYPARA\r"),
        Sends(SetDevice(FN(SetBrightness), -3), "BRIGHT=-3\r"),
        Sends(SetDevice(FN(SetBrightness), INT_MAX), "BRIGHT=2147483647\r"),
        Reads(GetI(FN(GetBrightness)), "BRIGHT?\r", "80\r>", "80"),
        Refused(GetI(FN(GetBrightness), true)),
        Sends(SetDevice(FN(SetKnobState), 1), "KB=1\r"),
        Refused(SetDevice(FN(SetKnobState), 2)),
        Reads(GetI(FN(GetKnobState)), "KB?\r", "0\r>", "0"),
        Refused(GetI(FN(GetKnobState), true)),
        Sends(SetDevice(FN(SetDarkStatus), 0), "DARK=0\r"),
        Refused(SetDevice(FN(SetDarkStatus), -1)),
        Reads(GetI(FN(GetDarkStatus)), "DARK?\r", "1\r>", "1"),
        Refused(GetI(FN(GetDarkStatus), true)),
        Sends(SetDevice(FN(SetQuietMode), 1), "QUIET=1\r"),
        Refused(SetDevice(FN(SetQuietMode), INT_MIN)),
        Reads(GetI(FN(GetQuietMode)), "QUIET?\r", "0\r>", "0"),
        Refused(GetI(FN(GetQuietMode), true)),
        Reads(GetI(FN(GetErrorMessage)), "ERR?\r", "4096\r>", "4096"),
        Refused(GetI(FN(GetErrorMessage), true)),
        Reads(GetI(FN(GetWarningMessage)), "WARN?\r", "-1\r>", "-1"),
        Refused(GetI(FN(GetWarningMessage), true)),
        Sends(ExecDevice(FN(LoadFactoryParameter)), "LOADFACT!\r"),

        // Scaling: single-precision product, halves away from zero; truncation toward zero.
        Sends(SetF(FN(SetTargetTemperature), 1, 25.05f), "TSET1=251\r"),
        Sends(SetF(FN(SetTargetTemperature), 2, -3.25f), "TSET2=-33\r"),
        Sends(SetF(FN(SetTargetTemperature), 1, 0.0f), "TSET1=0\r"),
        Sends(SetF(FN(SetTargetTemperature), 1, -0.04f), "TSET1=0\r"),
        Sends(SetF(FN(SetSensorOffset), 1, -0.25f), "OFFSET1=-3\r"),
        Sends(SetF(FN(SetMaxCurrent), 1, 1.5f), "CMAX1=1500\r"),
        Sends(SetF(FN(SetHartAConstant), 1, 0.0012f), "HARTA1=12\r"),
        Sends(SetF(FN(SetNtcBeta), 1, 397.6f), "BETA1=397\r"),
        Sends(SetF(FN(SetNtcBeta), 1, -1.9f), "BETA1=-1\r"),
        Sends(SetF(FN(SetR0Constant), 2, -0.9f), "R0CH2=0\r"),
        Sends(SetF(FN(SetPIDParameterP), 1, 1.5f), "KP1=150\r"),
        Sends(SetF(FN(SetPIDParameterI), 2, 0.125f), "TI2=13\r"),
        Sends(SetF(FN(SetPIDParameterI), 2, -0.125f), "TI2=-13\r"),
        Sends(SetF(FN(SetPIDParameterD), 1, 1.005f), "TD1=101\r"),
        Sends(SetB(FN(EnableChannel), 2, 1), "EN2=1\r"),
        Sends(SetB(FN(EnableChannel), 1, 255), "EN1=255\r"),
        Sends(SetB(FN(EnableChannel), 1, 0), "EN1=0\r"),

        // Float arguments that have no 32-bit integer to send: refused, nothing sent.
        Refused(SetF(FN(SetTargetTemperature), 1, kNaN)),
        Refused(SetF(FN(SetTargetTemperature), 1, kInf)),
        Refused(SetF(FN(SetTargetTemperature), 2, -kInf)),
        Refused(SetF(FN(SetMaxCurrent), 1, 3.0e6f)),
        Refused(SetF(FN(SetHartBConstant), 1, -1.0e6f)),
        Refused(SetF(FN(SetPIDParameterP), 1, 3.0e7f)),
        Refused(SetF(FN(SetNtcBeta), 1, kNaN)),
        Refused(SetF(FN(SetNtcBeta), 1, 2147483648.0f)),
        Refused(SetF(FN(SetExtBeta), 1, -2147483904.0f)),
        Refused(SetF(FN(SetT0Constant), 1, kInf)),
        Sends(SetF(FN(SetNtcBeta), 1, -2147483648.0f), "BETA1=-2147483648\r"),
        Sends(SetF(FN(SetNtcBeta), 1, 2147483520.0f), "BETA1=2147483520\r"),
        Sends(SetF(FN(SetTargetTemperature), 1, 2.0e8f), "TSET1=2000000000\r"),

        // Ranges are read as unsigned: 0 to N pass, anything else (negatives too) fails.
        Sends(SetI(FN(SetMode), 1, 0), "MOD1=0\r"),
        Refused(SetI(FN(SetMode), 1, 4)),
        Refused(SetI(FN(SetMode), 2, -1)),
        Refused(SetI(FN(SetMode), 1, INT_MIN)),
        Sends(SetI(FN(SetSensorType), 2, 0), "TYPE2=0\r"),
        Refused(SetI(FN(SetSensorType), 1, 8)),
        Refused(SetI(FN(SetSensorType), 1, -1)),
        Sends(SetI(FN(SetSensorParameter), 1, 0), "PARA1=0\r"),
        Refused(SetI(FN(SetSensorParameter), 1, 5)),
        Sends(SetI(FN(SetTriggerMode), 2, 0), "TRIG2=0\r"),
        Refused(SetI(FN(SetTriggerMode), 1, 2)),
        Refused(SetI(FN(SetTriggerMode), 1, -1)),
        Sends(SetI(FN(SetMaxTemperature), 1, INT_MIN), "TMAX1=-2147483648\r"),
        Sends(SetI(FN(SetMinTemperature), 2, INT_MAX), "TMIN2=2147483647\r"),
        Sends(SetI(FN(SetOutputCurrent), 1, -1), "CURR1=-1\r"),
        Sends(SetI(FN(SetAutoPIDCtrl), 2, 1), "APID2EN=1\r"),
        Sends(SetI(FN(SetPIDParameterPeriod), 1, 0), "PERIOD1=0\r"),

        // Getters store the controller's number unscaled; a reply that is no
        // number, or an integer with a fraction, is no answer (-1, nothing stored).
        Reads(GetF(FN(GetTargetTemperature), 1), "TSET1?\r", "25.0\r>", "25"),
        Reads(GetF(FN(GetPIDParameterP), 2), "KP2?\r", "150\r>", "150"),
        FailsAfter(GetF(FN(GetActualTemperature), 1), "TACT1?\r", "n/a\r>"),
        FailsAfter(GetI(FN(GetStatus)), "ST?\r", "n/a\r>"),
        FailsAfter(GetI(FN(GetMode), 1), "MOD1?\r", "2.9\r>"),
        Reads(GetI(FN(GetStatus)), "ST?\r", "99999999999\r>", "2147483647"),
        Reads(GetI(FN(GetStatus)), "ST?\r", "-99999999999\r>", "-2147483648"),

        // PID-tuple replies: four fields or no answer.
        FailsAfter(GetTuple(FN(GetPIDParameter), 1), "PID1?\r", "1.5 0.25\r>"),
        FailsAfter(GetTuple(FN(GetPIDParameter), 2), "PID2?\r", "1  2 3 4\r>"),
        Reads(GetTuple(FN(GetAutoPIDResult), 1), "APID1PAR?\r", "1 2 3 4>", "1 2 3 4"),
        Refused(GetTuple(FN(GetPIDParameter), 1, 1)),
        Refused(GetTuple(FN(GetPIDParameter), 1, 2)),
        Refused(GetTuple(FN(GetPIDParameter), 1, 3)),
        Refused(GetTuple(FN(GetAutoPIDResult), 2, 3)),

        // A failed exchange: -1 and nothing stored.
        FailsAfter(GetF(FN(GetTargetTemperature), 1), "TSET1?\r", "CMD_NOT_DEFINED\r>"),
        FailsAfter(GetF(FN(GetTargetTemperature), 2), "TSET2?\r", ""),
        FailsAfter(GetI(FN(GetStatus)), "ST?\r", "CMD_NOT_DEFINED\r>"),
        FailsAfter(GetI(FN(GetAutoPIDState), 1), "APID1ST?\r", ""),
        FailsAfter(GetTuple(FN(GetPIDParameter), 1), "PID1?\r", "CMD_NOT_DEFINED\r>"),
        FailsAfter(GetTuple(FN(GetAutoPIDResult), 2), "APID2PAR?\r", ""),
        FailsAfter(SetF(FN(SetTargetTemperature), 1, 25.0f), "TSET1=250\r", "CMD_NOT_DEFINED\r>"),
        FailsAfter(SetI(FN(SetMode), 1, 1), "MOD1=1\r", ""),
        FailsAfter(ExecDevice(FN(CopyParameters)), "COPYPARA\r", "CMD_NOT_DEFINED\r>"),
        FailsAfter(ExecChannel(FN(LoadDefaultPIDParameter), 2), "PID2DEF!\r", ""),
        FailsAfter(GetF(FN(GetActualTemperature), 1), "TACT1?\r", std::string(300, '1') + ">"),
    };
}

std::vector<ExportCase> AllCases() {
    std::vector<ExportCase> cases;
    // Rows come before the edge cases. The position in this list is part of each test's name, so
    // an insertion renumbers the tests after it.
    for (const ChannelRow& row : ChannelRows()) ExpandChannelRow(row, cases);
    // The temporary list lives until the loop ends and nobody else uses it, so its cases can be
    // moved out.
    for (ExportCase& c : EdgeCases()) cases.push_back(std::move(c));
    return cases;
}

std::string TestName(const ExportCase& c, std::size_t index) {
    std::string name;
    // The cast matters because isalnum is undefined for negative char values. Brackets, commas,
    // spaces, signs and dots all turn into underscores.
    for (char ch : c.call.what) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    // The index keeps names unique, since some calls occur twice and others differ by a sign
    // alone. The first case, EnableChannel(ch1, 1), becomes 0_EnableChannel_ch1__1_.
    return std::to_string(index) + "_" + name;
}

// The fixture supplies a controller already open as handle 0 and its scripted line, on which both
// tests below rely.
class ParameterExports : public OpenedControllerTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ParameterExports, SendExactlyTheCommandAndStoreOnlyOnSuccess) {
    const ExportCase& c = GetParam();
    // Has to be queued before the call, which waits for its answer. An empty reply is not queued,
    // so the exchange times out.
    if (!c.reply.empty()) line->Reply(c.reply);
    std::string stored;
    EXPECT_EQ(c.call.run(0, stored), c.result);
    std::vector<std::string> expected;
    // For a refusal the list stays empty, and the comparison below then demands that nothing was
    // written.
    if (!c.sent.empty()) expected.push_back(c.sent);
    // Compares the whole list, so a repeated or an additional command fails as well as a wrong
    // one.
    EXPECT_EQ(line->writes, expected);
    EXPECT_EQ(stored, c.stored);
}

// Every export fails the handle check for a negative handle, one beyond the
// slots and a closed one, before anything is sent.
TEST_P(ParameterExports, RefuseEveryHandleThatIsNotOpen) {
    const ExportCase& c = GetParam();
    SeedSerialPort("COM8", "SN0008");
    AttachScripted("COM8");
    // A second controller is opened and closed again so that 1 is a number that was once valid.
    ASSERT_EQ(Open("SN0008", 115200, 1), 1);
    ASSERT_EQ(Close(1), 0);
    // Covers a negative handle, the closed one, the next number not yet given out, and both ends
    // of the int range.
    for (int handle : {-1, 1, 2, INT_MIN, INT_MAX}) {
        std::string stored;
        EXPECT_EQ(c.call.run(handle, stored), -1) << "handle " << handle;
        EXPECT_EQ(stored, "untouched") << "handle " << handle;
    }
    // This is the line of handle 0, which is still open: a bad handle must not fall through to it.
    EXPECT_TRUE(line->writes.empty());
}

// The list is built when the tests are registered, and GoogleTest passes each case's index to the
// name function.
INSTANTIATE_TEST_SUITE_P(Table, ParameterExports, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return TestName(info.param, info.index); });

// ---- The monitor report -----------------------------------------------------------

std::string MonitorFields(int n) {
    std::string text;
    // Numbers joined by commas, with .5 added where k % 11 is 1, so at 1, 12 and 23.
    // MonitorFields(12) begins 1.5,2,3 and ends 11,12.5. The fractions mark the first field of
    // each record, which is stored as a float.
    for (int k = 1; k <= n; ++k) text += (k > 1 ? "," : "") + std::to_string(k) + (k % 11 == 1 ? ".5" : "");
    return text;
}

struct MonitorCase {
    const char* name;
    std::string reply; // empty: the controller stays silent
    // Choose which of the two record pointers is passed as null.
    bool null1, null2;
    // False where the call must be turned down before the query goes out.
    bool sends;
    int result;
};

void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

class MonitorMessage : public OpenedControllerTest, public ::testing::WithParamInterface<MonitorCase> {};

TEST_P(MonitorMessage, FillsBothRecordsOrNeither) {
    const MonitorCase& c = GetParam();
    if (!c.reply.empty()) line->Reply(c.reply);
    MonitorRecord one{}, two{};
    // Only this field gets the marker; it stands for the whole record when a failed call is
    // checked.
    one.value3 = two.value3 = kUntouchedInt;
    EXPECT_EQ(GetMonitorMessage(0, c.null1 ? nullptr : &one, c.null2 ? nullptr : &two), c.result);
    // The query is sent once or not at all, and it names no channel because one reply covers both.
    EXPECT_EQ(line->writes, c.sends ? std::vector<std::string>{"MONITOR?\r"} : std::vector<std::string>{});
    // After a failure both records must be as before, even when the reply held enough fields for
    // the first one.
    if (c.result != 0) {
        EXPECT_EQ(one.value3, kUntouchedInt);
        EXPECT_EQ(two.value3, kUntouchedInt);
        return;
    }
    EXPECT_EQ(one.value1, 1.5f);
    EXPECT_EQ(one.value3, 3);
    EXPECT_EQ(one.value11, 11);
    // The second record starts at field 12, right after the eleven fields of the first, and ends
    // with field 22.
    EXPECT_EQ(two.value1, 12.5f);
    EXPECT_EQ(two.value2, 13.0f);
    EXPECT_EQ(two.value11, 22);
}

// Exactly 22 fields are accepted. A comma in front is tolerated, but one at the end is not, and
// neither are 21 or 23 fields. In the two null rows a good reply is waiting, so the refusal comes
// from the pointer alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorMessage,
    ::testing::Values(MonitorCase{"TwentyTwo", MonitorFields(22) + "\r>", false, false, true, 0},
                      MonitorCase{"LeadingComma", "," + MonitorFields(22) + "\r>", false, false, true, 0},
                      MonitorCase{"TwentyOne", MonitorFields(21) + "\r>", false, false, true, -1},
                      MonitorCase{"TwentyThree", MonitorFields(23) + "\r>", false, false, true, -1},
                      MonitorCase{"TrailingComma", MonitorFields(22) + ",\r>", false, false, true, -1},
                      MonitorCase{"Undefined", "CMD_NOT_DEFINED\r>", false, false, true, -1},
                      MonitorCase{"TimesOut", "", false, false, true, -1},
                      MonitorCase{"FirstNull", MonitorFields(22) + "\r>", true, false, false, -1},
                      MonitorCase{"SecondNull", MonitorFields(22) + "\r>", false, true, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses the plain fixture, in which no controller has been opened, so even handle 0 is not valid.
TEST_F(VirtualMachineTest, MonitorRefusesAHandleThatIsNotOpen) {
    MonitorRecord one{}, two{};
    EXPECT_EQ(GetMonitorMessage(0, &one, &two), -1);
    EXPECT_EQ(GetMonitorMessage(-1, &one, &two), -1);
}

} // namespace
} // namespace rz740::test

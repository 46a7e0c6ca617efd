// The controller's command vocabulary: 127 ASCII command texts, each ending
// in one carriage return. Queries end in "?", settings carry one "%d" that
// Set replaces with a signed decimal, actions end in "!" (or are bare).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rz740 {

// The one table of commands: X(CommandId, name, text). The ids are the
// controller's numbering, 0 to 126 without gaps; the exports choose
// commands only through these names.
#define RZ740_COMMANDS(X) \
    X(  0, kIdnQuery,      "IDN?\r") \
    X(  1, kStQuery,       "ST?\r") \
    X(  2, kChannelsQuery, "CHANNELS?\r") \
    X(  3, kChannelsSet,   "CHANNELS=%d\r") \
    X(  4, kCopyPara,      "COPYPARA\r") \
    X(  5, kEn1Set,        "EN1=%d\r") \
    X(  6, kEn2Set,        "EN2=%d\r") \
    X(  7, kTset1Query,    "TSET1?\r") \
    X(  8, kTset1Set,      "TSET1=%d\r") \
    X(  9, kTact1Query,    "TACT1?\r") \
    X( 10, kTset2Query,    "TSET2?\r") \
    X( 11, kTset2Set,      "TSET2=%d\r") \
    X( 12, kTact2Query,    "TACT2?\r") \
    X( 13, kTmax1Query,    "TMAX1?\r") \
    X( 14, kTmax1Set,      "TMAX1=%d\r") \
    X( 15, kTmax2Query,    "TMAX2?\r") \
    X( 16, kTmax2Set,      "TMAX2=%d\r") \
    X( 17, kTmin1Query,    "TMIN1?\r") \
    X( 18, kTmin1Set,      "TMIN1=%d\r") \
    X( 19, kTmin2Query,    "TMIN2?\r") \
    X( 20, kTmin2Set,      "TMIN2=%d\r") \
    X( 21, kVolt1Query,    "VOLT1?\r") \
    X( 22, kVolt2Query,    "VOLT2?\r") \
    X( 23, kCurr1Query,    "CURR1?\r") \
    X( 24, kCurr2Query,    "CURR2?\r") \
    X( 25, kCset1Query,    "CSET1?\r") \
    X( 26, kCset2Query,    "CSET2?\r") \
    X( 27, kVmax1Query,    "VMAX1?\r") \
    X( 28, kVmax1Set,      "VMAX1=%d\r") \
    X( 29, kVmax2Query,    "VMAX2?\r") \
    X( 30, kVmax2Set,      "VMAX2=%d\r") \
    X( 31, kCmax1Query,    "CMAX1?\r") \
    X( 32, kCmax1Set,      "CMAX1=%d\r") \
    X( 33, kCmax2Query,    "CMAX2?\r") \
    X( 34, kCmax2Set,      "CMAX2=%d\r") \
    X( 35, kCurr1Set,      "CURR1=%d\r") \
    X( 36, kCurr2Set,      "CURR2=%d\r") \
    X( 37, kMod1Query,     "MOD1?\r") \
    X( 38, kMod1Set,       "MOD1=%d\r") \
    X( 39, kMod2Query,     "MOD2?\r") \
    X( 40, kMod2Set,       "MOD2=%d\r") \
    X( 41, kOffset1Query,  "OFFSET1?\r") \
    X( 42, kOffset1Set,    "OFFSET1=%d\r") \
    X( 43, kOffset2Query,  "OFFSET2?\r") \
    X( 44, kOffset2Set,    "OFFSET2=%d\r") \
    X( 45, kType1Query,    "TYPE1?\r") \
    X( 46, kType1Set,      "TYPE1=%d\r") \
    X( 47, kType2Query,    "TYPE2?\r") \
    X( 48, kType2Set,      "TYPE2=%d\r") \
    X( 49, kPara1Query,    "PARA1?\r") \
    X( 50, kPara1Set,      "PARA1=%d\r") \
    X( 51, kPara2Query,    "PARA2?\r") \
    X( 52, kPara2Set,      "PARA2=%d\r") \
    X( 53, kBeta1Query,    "BETA1?\r") \
    X( 54, kBeta1Set,      "BETA1=%d\r") \
    X( 55, kBeta2Query,    "BETA2?\r") \
    X( 56, kBeta2Set,      "BETA2=%d\r") \
    X( 57, kExtBeta1Query, "EXTBETA1?\r") \
    X( 58, kExtBeta1Set,   "EXTBETA1=%d\r") \
    X( 59, kExtBeta2Query, "EXTBETA2?\r") \
    X( 60, kExtBeta2Set,   "EXTBETA2=%d\r") \
    X( 61, kT0Ch1Query,    "T0CH1?\r") \
    X( 62, kT0Ch1Set,      "T0CH1=%d\r") \
    X( 63, kT0Ch2Query,    "T0CH2?\r") \
    X( 64, kT0Ch2Set,      "T0CH2=%d\r") \
    X( 65, kR0Ch1Query,    "R0CH1?\r") \
    X( 66, kR0Ch1Set,      "R0CH1=%d\r") \
    X( 67, kR0Ch2Query,    "R0CH2?\r") \
    X( 68, kR0Ch2Set,      "R0CH2=%d\r") \
    X( 69, kHartA1Query,   "HARTA1?\r") \
    X( 70, kHartA1Set,     "HARTA1=%d\r") \
    X( 71, kHartA2Query,   "HARTA2?\r") \
    X( 72, kHartA2Set,     "HARTA2=%d\r") \
    X( 73, kHartB1Query,   "HARTB1?\r") \
    X( 74, kHartB1Set,     "HARTB1=%d\r") \
    X( 75, kHartB2Query,   "HARTB2?\r") \
    X( 76, kHartB2Set,     "HARTB2=%d\r") \
    X( 77, kHartC1Query,   "HARTC1?\r") \
    X( 78, kHartC1Set,     "HARTC1=%d\r") \
    X( 79, kHartC2Query,   "HARTC2?\r") \
    X( 80, kHartC2Set,     "HARTC2=%d\r") \
    X( 81, kTrig1Query,    "TRIG1?\r") \
    X( 82, kTrig1Set,      "TRIG1=%d\r") \
    X( 83, kTrig2Query,    "TRIG2?\r") \
    X( 84, kTrig2Set,      "TRIG2=%d\r") \
    X( 85, kBrightQuery,   "BRIGHT?\r") \
    X( 86, kBrightSet,     "BRIGHT=%d\r") \
    X( 87, kKbQuery,       "KB?\r") \
    X( 88, kKbSet,         "KB=%d\r") \
    X( 89, kDarkQuery,     "DARK?\r") \
    X( 90, kDarkSet,       "DARK=%d\r") \
    X( 91, kQuietQuery,    "QUIET?\r") \
    X( 92, kQuietSet,      "QUIET=%d\r") \
    X( 93, kPid1Query,     "PID1?\r") \
    X( 94, kKp1Query,      "KP1?\r") \
    X( 95, kKp1Set,        "KP1=%d\r") \
    X( 96, kTi1Query,      "TI1?\r") \
    X( 97, kTi1Set,        "TI1=%d\r") \
    X( 98, kTd1Query,      "TD1?\r") \
    X( 99, kTd1Set,        "TD1=%d\r") \
    X(100, kApid1ParQuery, "APID1PAR?\r") \
    X(101, kApid1AppSet,   "APID1APP=%d\r") \
    X(102, kApid1StQuery,  "APID1ST?\r") \
    X(103, kApid1EnSet,    "APID1EN=%d\r") \
    X(104, kApid1PgsQuery, "APID1PGS?\r") \
    X(105, kPeriod1Query,  "PERIOD1?\r") \
    X(106, kPeriod1Set,    "PERIOD1=%d\r") \
    X(107, kPid1Def,       "PID1DEF!\r") \
    X(108, kPid2Query,     "PID2?\r") \
    X(109, kKp2Query,      "KP2?\r") \
    X(110, kKp2Set,        "KP2=%d\r") \
    X(111, kTi2Query,      "TI2?\r") \
    X(112, kTi2Set,        "TI2=%d\r") \
    X(113, kTd2Query,      "TD2?\r") \
    X(114, kTd2Set,        "TD2=%d\r") \
    X(115, kApid2ParQuery, "APID2PAR?\r") \
    X(116, kApid2AppSet,   "APID2APP=%d\r") \
    X(117, kApid2StQuery,  "APID2ST?\r") \
    X(118, kApid2EnSet,    "APID2EN=%d\r") \
    X(119, kApid2PgsQuery, "APID2PGS?\r") \
    X(120, kPeriod2Query,  "PERIOD2?\r") \
    X(121, kPeriod2Set,    "PERIOD2=%d\r") \
    X(122, kPid2Def,       "PID2DEF!\r") \
    X(123, kMonitorQuery,  "MONITOR?\r") \
    X(124, kErrQuery,      "ERR?\r") \
    X(125, kWarnQuery,     "WARN?\r") \
    X(126, kLoadFact,      "LOADFACT!\r") \

// Turns a row into an enumerator and drops its text: the row of id 37 becomes "kMod1Query = 37,".
// The comma left after the last row is legal in an enum. command_table.cpp expands the same list
// with id and text and drops the name, so names and texts cannot drift apart. The last row of the
// list also ends in a backslash, so the blank line after it is part of the macro and ends it;
// without that line, this #define would be swallowed into the list. A new last row needs the same
// blank line after it.
#define RZ740_COMMAND_ENUM(id, name, text) name = id,
// The enum is unscoped, so the export rows can use the bare names, and its values convert by
// themselves to the std::int32_t that DeviceWide and PerChannel take. The compiler therefore does
// not notice a query id in a setter's row. Never work out one id from another, since the numbering
// has no fixed step: kTset2Query is 3 above kTset1Query (10 and 7), kKp2Query is 15 above
// kKp1Query (109 and 94), and kCurr1Set is 35 although kCurr1Query is 23. Go by the name instead.
enum CommandId : std::int32_t { RZ740_COMMANDS(RZ740_COMMAND_ENUM) };
#undef RZ740_COMMAND_ENUM

// Kept by hand and compared with the real number of rows by a static_assert in command_table.cpp.
// It is also the exclusive upper limit in Contains, so 126 is the last id accepted and 127 is
// refused. To add a command, append a row with id 127 and raise this to 128 in the same change;
// doing only one of the two fails the build. A row with the right count but a wrong id, say 128,
// fails the second assertion, because a row's position must equal its id for Text to find it.
constexpr std::size_t kCommandCount = 127;

// Read-only view of the command texts, shared by every Instrument.
class CommandTable {
public:
    // The text of id, NUL-terminated; "" for an id outside the table.
    const char* Text(std::int32_t id) const;
    // Whether id names a command.
    bool Contains(std::int32_t id) const;
    // The number of commands (ids 0 to Size() - 1).
    std::size_t Size() const { return kCommandCount; }
};

} // namespace rz740

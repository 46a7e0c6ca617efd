// The export table: each of the 71 parameter exports is one row naming its
// operation, its command for channel 1 and channel 2 (or the one command of a
// device-wide export), the values it accepts and how a float is converted.
// The row macros only spell out the C signature (checked against the public
// header) and hand the row to a shared helper of parameter_ops.h.
#include "RZ740COMMANDLIB_win32.h"
#include "api/parameter_ops.h"
#include "command/command_table.h"

using namespace rz740;

// clang-format off
#define DEVICE_GET_INT(name, id) \
    RZ740_API int RZ740_CALL name(int handle, int* value) { return GetIntValue(handle, DeviceWide(id), kWholeDevice, value); }
// The one id goes into both halves of the CommandChoice, so passing kWholeDevice (1) as the
// channel always finds it and the host needs no channel argument. For SetChannels the row gives
// UpTo(1): 0 and 1 go on to Set, while 2, or -1 read as 4294967295, returns -1 with nothing sent.
#define DEVICE_SET_INT(name, id, accepts) \
    RZ740_API int RZ740_CALL name(int handle, int value) { return SetIntValue(handle, DeviceWide(id), kWholeDevice, accepts, value); }
// With no value and no pointer to check, only the handle and the command choice can refuse the
// call. The text goes out as the table has it, so the form of an action is settled there:
// CopyParameters uses the bare COPYPARA, LoadFactoryParameter the LOADFACT! with its mark.
#define DEVICE_EXECUTE(name, id) \
    RZ740_API int RZ740_CALL name(int handle) { return ExecuteCommand(handle, DeviceWide(id), kWholeDevice); }
// The position of the two ids alone ties them to a channel: one serves channel 1, two serves
// channel 2, and swapped ids would still compile. GetMode with channel 2 takes kMod2Query and so
// asks MOD2?; channel 0 or 3, or a null value, gives -1 before any query.
#define GET_INT(name, one, two) \
    RZ740_API int RZ740_CALL name(int handle, int channel, int* value) { return GetIntValue(handle, PerChannel(one, two), channel, value); }
// A row carries no factor, even where the matching setter has one: SetTargetTemperature multiplies
// by 10, but GetTargetTemperature only names its queries. Nothing in this layer scales the
// reading; the pointer goes straight to the Instrument's GetFloat, so a changed setter factor is
// not followed here.
#define GET_FLOAT(name, one, two) \
    RZ740_API int RZ740_CALL name(int handle, int channel, float* value) { return GetFloatValue(handle, PerChannel(one, two), channel, value); }
// The accepts column is the only range check made on this side of the Instrument. UpTo(3) lets
// SetMode pass 0 to 3 and refuses 4. A row whose setting may be negative needs kAnyValue, because
// UpTo refuses every negative value: SetMinTemperature with -5 on channel 1 becomes TMIN1=-5.
#define SET_INT(name, one, two, accepts) \
    RZ740_API int RZ740_CALL name(int handle, int channel, int value) { return SetIntValue(handle, PerChannel(one, two), channel, accepts, value); }
// This differs from SET_INT only in the C type of value, which has to agree with the public
// header. The byte widens to 0 to 255 without a sign, and with kAnyValue nothing is filtered, so
// EnableChannel with 2 on channel 1 sends EN1=2 rather than refusing it.
#define SET_BYTE(name, one, two) \
    RZ740_API int RZ740_CALL name(int handle, int channel, unsigned char value) { return SetIntValue(handle, PerChannel(one, two), channel, kAnyValue, value); }
// The conversion decides the integer on the wire, so its factor belongs to the command's unit and
// cannot be changed alone. SetTargetTemperature with 25.06 and Scaled(10) gives about 250.6 and
// sends TSET1=251; SetNtcBeta with 3950.7 and kTruncated drops the fraction and sends BETA1=3950.
#define SET_FLOAT(name, one, two, conversion) \
    RZ740_API int RZ740_CALL name(int handle, int channel, float value) { return SetFloatValue(handle, PerChannel(one, two), channel, conversion, value); }
// The channel picks between two separate action texts instead of being sent as a number:
// LoadDefaultPIDParameter sends PID1DEF! for 1 and PID2DEF! for 2. Any other channel returns -1,
// so a wrong number cannot reset the wrong channel.
#define EXECUTE(name, one, two) \
    RZ740_API int RZ740_CALL name(int handle, int channel) { return ExecuteCommand(handle, PerChannel(one, two), channel); }
// All four pointers are required, and one null refuses the whole call before the query. Three of
// them share the type float*, so swapping p, i and d in the hand-over would compile and mix up the
// results. Each row macro expands to a complete function definition, which is why the rows below
// end without a semicolon.
#define GET_PID_TUPLE(name, one, two) \
    RZ740_API int RZ740_CALL name(int handle, int channel, float* p, float* i, float* d, int* period) { \
        return GetPIDTupleValues(handle, PerChannel(one, two), channel, p, i, d, period); }

extern "C" {

// ---- Device-wide settings and readings ---------------------------------------------------
//              export                    command            accepts
DEVICE_GET_INT (GetStatus,                kStQuery)
DEVICE_SET_INT (SetChannels,              kChannelsSet,      UpTo(1))
DEVICE_GET_INT (GetChannels,              kChannelsQuery)
DEVICE_EXECUTE (CopyParameters,           kCopyPara)
DEVICE_SET_INT (SetBrightness,            kBrightSet,        kAnyValue)
DEVICE_GET_INT (GetBrightness,            kBrightQuery)
DEVICE_SET_INT (SetKnobState,             kKbSet,            UpTo(1))
DEVICE_GET_INT (GetKnobState,             kKbQuery)
DEVICE_SET_INT (SetDarkStatus,            kDarkSet,          UpTo(1))
DEVICE_GET_INT (GetDarkStatus,            kDarkQuery)
DEVICE_SET_INT (SetQuietMode,             kQuietSet,         UpTo(1))
DEVICE_GET_INT (GetQuietMode,             kQuietQuery)

// ---- Channel settings and readings -------------------------------------------------------
//         export                    channel 1          channel 2          accepts / conversion
SET_BYTE  (EnableChannel,            kEn1Set,           kEn2Set)
GET_FLOAT (GetActualTemperature,     kTact1Query,       kTact2Query)
SET_FLOAT (SetTargetTemperature,     kTset1Set,         kTset2Set,         Scaled(10))
GET_FLOAT (GetTargetTemperature,     kTset1Query,       kTset2Query)
SET_INT   (SetMaxTemperature,        kTmax1Set,         kTmax2Set,         kAnyValue)
GET_INT   (GetMaxTemperature,        kTmax1Query,       kTmax2Query)
SET_INT   (SetMinTemperature,        kTmin1Set,         kTmin2Set,         kAnyValue)
GET_INT   (GetMinTemperature,        kTmin1Query,       kTmin2Query)
GET_FLOAT (GetOutputVoltage,         kVolt1Query,       kVolt2Query)
GET_INT   (GetTargetOutputCurrent,   kCset1Query,       kCset2Query)
GET_INT   (GetOutputCurrent,         kCurr1Query,       kCurr2Query)
SET_INT   (SetOutputCurrent,         kCurr1Set,         kCurr2Set,         kAnyValue)
SET_FLOAT (SetMaxVoltage,            kVmax1Set,         kVmax2Set,         Scaled(10))
GET_FLOAT (GetMaxVoltage,            kVmax1Query,       kVmax2Query)
SET_FLOAT (SetMaxCurrent,            kCmax1Set,         kCmax2Set,         Scaled(1000))
GET_FLOAT (GetMaxCurrent,            kCmax1Query,       kCmax2Query)
SET_INT   (SetMode,                  kMod1Set,          kMod2Set,          UpTo(3))
GET_INT   (GetMode,                  kMod1Query,        kMod2Query)
SET_FLOAT (SetSensorOffset,          kOffset1Set,       kOffset2Set,       Scaled(10))
GET_FLOAT (GetSensorOffset,          kOffset1Query,     kOffset2Query)
SET_INT   (SetSensorType,            kType1Set,         kType2Set,         UpTo(7))
GET_INT   (GetSensorType,            kType1Query,       kType2Query)
SET_INT   (SetSensorParameter,       kPara1Set,         kPara2Set,         UpTo(4))
GET_INT   (GetSensorParameter,       kPara1Query,       kPara2Query)
SET_FLOAT (SetNtcBeta,               kBeta1Set,         kBeta2Set,         kTruncated)
GET_FLOAT (GetNtcBeta,               kBeta1Query,       kBeta2Query)
SET_FLOAT (SetExtBeta,               kExtBeta1Set,      kExtBeta2Set,      kTruncated)
GET_FLOAT (GetExtBeta,               kExtBeta1Query,    kExtBeta2Query)
SET_FLOAT (SetT0Constant,            kT0Ch1Set,         kT0Ch2Set,         kTruncated)
GET_FLOAT (GetT0Constant,            kT0Ch1Query,       kT0Ch2Query)
SET_FLOAT (SetR0Constant,            kR0Ch1Set,         kR0Ch2Set,         kTruncated)
GET_FLOAT (GetR0Constant,            kR0Ch1Query,       kR0Ch2Query)
SET_FLOAT (SetHartAConstant,         kHartA1Set,        kHartA2Set,        Scaled(10000))
GET_FLOAT (GetHartAConstant,         kHartA1Query,      kHartA2Query)
SET_FLOAT (SetHartBConstant,         kHartB1Set,        kHartB2Set,        Scaled(10000))
GET_FLOAT (GetHartBConstant,         kHartB1Query,      kHartB2Query)
SET_FLOAT (SetHartCConstant,         kHartC1Set,        kHartC2Set,        Scaled(10000))
GET_FLOAT (GetHartCConstant,         kHartC1Query,      kHartC2Query)
SET_INT   (SetTriggerMode,           kTrig1Set,         kTrig2Set,         UpTo(1))
GET_INT   (GetTriggerMode,           kTrig1Query,       kTrig2Query)

// ---- PID and auto-tuning -----------------------------------------------------------------
//             export                    channel 1          channel 2          accepts / conversion
GET_PID_TUPLE (GetPIDParameter,          kPid1Query,        kPid2Query)
GET_FLOAT     (GetPIDParameterP,         kKp1Query,         kKp2Query)
SET_FLOAT     (SetPIDParameterP,         kKp1Set,           kKp2Set,           Scaled(100))
GET_FLOAT     (GetPIDParameterI,         kTi1Query,         kTi2Query)
SET_FLOAT     (SetPIDParameterI,         kTi1Set,           kTi2Set,           Scaled(100))
GET_FLOAT     (GetPIDParameterD,         kTd1Query,         kTd2Query)
SET_FLOAT     (SetPIDParameterD,         kTd1Set,           kTd2Set,           Scaled(100))
GET_INT       (GetPIDParameterPeriod,    kPeriod1Query,     kPeriod2Query)
SET_INT       (SetPIDParameterPeriod,    kPeriod1Set,       kPeriod2Set,       kAnyValue)
GET_PID_TUPLE (GetAutoPIDResult,         kApid1ParQuery,    kApid2ParQuery)
SET_INT       (ApplyAutoPIDResult,       kApid1AppSet,      kApid2AppSet,      kAnyValue)
GET_INT       (GetAutoPIDState,          kApid1StQuery,     kApid2StQuery)
SET_INT       (SetAutoPIDCtrl,           kApid1EnSet,       kApid2EnSet,       kAnyValue)
GET_INT       (GetAutoPIDProgress,       kApid1PgsQuery,    kApid2PgsQuery)
EXECUTE       (LoadDefaultPIDParameter,  kPid1Def,          kPid2Def)

// ---- Reports -----------------------------------------------------------------------------
DEVICE_GET_INT (GetErrorMessage,          kErrQuery)
DEVICE_GET_INT (GetWarningMessage,        kWarnQuery)
DEVICE_EXECUTE (LoadFactoryParameter,     kLoadFact)

RZ740_API int RZ740_CALL GetMonitorMessage(int handle, MonitorRecord* channel1, MonitorRecord* channel2) {
    // Written out by hand because no row macro has this signature. The helper picks the MONITOR?
    // command itself, and since one reply serves both channels, a host interested in only one of
    // them must still pass two valid records.
    return GetMonitorValues(handle, channel1, channel2);
}

} // extern "C"
// clang-format on

#undef DEVICE_GET_INT
#undef DEVICE_SET_INT
#undef DEVICE_EXECUTE
#undef GET_INT
#undef GET_FLOAT
#undef SET_INT
#undef SET_BYTE
#undef SET_FLOAT
#undef EXECUTE
#undef GET_PID_TUPLE

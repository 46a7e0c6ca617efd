// The library's 77 exports as a table of function pointers, resolved at run
// time from whichever build of the library a front end loads. The pointer
// types come from the public header, so a signature mismatch is a compile
// error, not a crash.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"

namespace rz740::client {

// X(name) for each export, in the header's order.
#define RZ740_CLIENT_EXPORTS(X)                                                                    \
    X(List) X(Open) X(IsOpen) X(GetHandle) X(Close) X(GetId)                                       \
    X(GetStatus) X(SetChannels) X(GetChannels) X(CopyParameters) X(SetBrightness)                  \
    X(GetBrightness) X(SetKnobState) X(GetKnobState) X(SetDarkStatus) X(GetDarkStatus)             \
    X(SetQuietMode) X(GetQuietMode)                                                                \
    X(EnableChannel) X(GetActualTemperature) X(SetTargetTemperature) X(GetTargetTemperature)       \
    X(SetMaxTemperature) X(GetMaxTemperature) X(SetMinTemperature) X(GetMinTemperature)            \
    X(GetOutputVoltage) X(GetTargetOutputCurrent) X(GetOutputCurrent) X(SetOutputCurrent)          \
    X(SetMaxVoltage) X(GetMaxVoltage) X(SetMaxCurrent) X(GetMaxCurrent) X(SetMode) X(GetMode)      \
    X(SetSensorOffset) X(GetSensorOffset) X(SetSensorType) X(GetSensorType)                        \
    X(SetSensorParameter) X(GetSensorParameter) X(SetNtcBeta) X(GetNtcBeta) X(SetExtBeta)          \
    X(GetExtBeta) X(SetT0Constant) X(GetT0Constant) X(SetR0Constant) X(GetR0Constant)              \
    X(SetHartAConstant) X(GetHartAConstant) X(SetHartBConstant) X(GetHartBConstant)                \
    X(SetHartCConstant) X(GetHartCConstant) X(SetTriggerMode) X(GetTriggerMode)                    \
    X(GetPIDParameter) X(GetPIDParameterP) X(SetPIDParameterP) X(GetPIDParameterI)                 \
    X(SetPIDParameterI) X(GetPIDParameterD) X(SetPIDParameterD) X(GetPIDParameterPeriod)           \
    X(SetPIDParameterPeriod) X(GetAutoPIDResult) X(ApplyAutoPIDResult) X(GetAutoPIDState)          \
    X(SetAutoPIDCtrl) X(GetAutoPIDProgress) X(LoadDefaultPIDParameter)                             \
    X(GetMonitorMessage) X(GetErrorMessage) X(GetWarningMessage) X(LoadFactoryParameter)

struct LibraryApi {
#define RZ740_CLIENT_MEMBER(name) decltype(&::name) name = nullptr;
    RZ740_CLIENT_EXPORTS(RZ740_CLIENT_MEMBER)
#undef RZ740_CLIENT_MEMBER
};

// The number of exports in the table (77).
std::size_t ExportCount();

// Looks each export up through `symbol` (nullptr: missing) and fills api.
// Returns the names that were missing; api is complete when none were.
std::vector<std::string> ResolveExports(const std::function<void*(const char*)>& symbol, LibraryApi& api);

} // namespace rz740::client

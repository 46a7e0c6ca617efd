// The controller's status, error and warning words turned into a device
// state and a status text that names the bits that are set, and the requests
// that each state permits.
#pragma once

#include <string>

namespace rz740tango {

enum class DeviceCondition { On, Moving, Alarm, Fault, Off };

struct DeviceWords {
    int status = 0;
    int error = 0;
    int warning = 0;
};

// FAULT on an error, ALARM on a warning, OFF with both channels disabled,
// MOVING while an enabled channel is not yet stable (or auto-tuning), ON otherwise.
DeviceCondition ConditionOf(const DeviceWords& words);

// One line per fact: the channels' state, then each error and warning bit by name.
std::string DescribeWords(const DeviceWords& words);

// What a client asks of a device, as far as the device's state decides
// whether it may. SwitchOn is a write of true to EnableN.
enum class Request { Read, Write, SwitchOn, Autotune, AbortAutotune, LoadDefaultPID, FactoryReset, CopyParameters };

// Why a device in the condition refuses the request, or nullptr when it
// permits it.
const char* RefusalOf(Request request, DeviceCondition condition);

// Whether the request is permitted in every state (so the state need not be read).
bool PermittedInEveryState(Request request);

} // namespace rz740tango

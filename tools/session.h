// The controller the command line names, and opening it with rz740ctl's messages.
#pragma once

#include <string>
#include <vector>

#include "rz740/client/loader.h"
#include "rz740/rz740.hpp"

namespace rz740ctl {

using rz740::client::DeviceEntry;

// The entry named by serial number or port (exactly), or the first one when
// `wanted` is empty; else the entry whose port is `wantedNode`, the node that
// `wanted` leads to through links ("" when none). Throws ToolError (exit 3)
// when there is none.
const DeviceEntry& ChooseDevice(const std::vector<DeviceEntry>& devices, const std::string& wanted,
                                const std::string& wantedNode = {});

// Lists, chooses and opens; throws ToolError naming the device and the reason
// on failure (exit 3 when the controller is gone). When `wanted` is a device
// node of this host that the real library does not list, the error says what
// the node is (missing, a file, another kind of device, a serial port that is
// no controller).
rz740::Controller OpenController(const rz740::client::Library& library, const std::string& wanted, int baudRate,
                                 int timeoutSeconds);

} // namespace rz740ctl

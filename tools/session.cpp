/*
 * Turns the name given on the command line into an open controller. OpenController lists the
 * devices, resolves the name to a node and, when nothing listed matches, tries to say what that
 * node is instead; otherwise ChooseDevice picks the entry to open. Failures of the choice and
 * rz740::Error from the opening leave as ToolError with an exit code.
 */
#include "session.h"

#include <algorithm>

#include "device_node.h"
#include "host.h"
#include "rz740/client/host.h"
#include "rz740/client/text.h"
#include "tool_error.h"

namespace rz740ctl {

using rz740::client::Printable;

// The result refers into `devices`, which must outlive its use.
const DeviceEntry& ChooseDevice(const std::vector<DeviceEntry>& devices, const std::string& wanted,
                                const std::string& wantedNode) {
    if (devices.empty())
        throw ToolError("no controller found (to try rz740ctl without hardware, add --sim)", kExitNoController);
    if (wanted.empty()) return devices.front();
    if (const DeviceEntry* entry = rz740::client::FindEntry(devices, wanted)) return *entry;
    if (!wantedNode.empty())
        for (const DeviceEntry& entry : devices)
            if (entry.port == wantedNode) return entry;
    throw ToolError("no controller named " + Printable(wanted) + " (try: rz740ctl list)", kExitNoController);
}

rz740::Controller OpenController(const rz740::client::Library& library, const std::string& wanted, int baudRate,
                                 int timeoutSeconds) {
    const rz740::client::LibraryApi& api = library.api();
    std::vector<DeviceEntry> devices = rz740::client::ListDevices(api);
    std::string node = rz740::client::ResolvedDevicePath(wanted);
    // The same three matches as in ChooseDevice: were one missing here, a listed controller could
    // be reported as not being one. Keep the two in step.
    bool listed = wanted.empty() || rz740::client::FindEntry(devices, wanted) != nullptr ||
                  std::any_of(devices.begin(), devices.end(), [&](const DeviceEntry& e) { return !node.empty() && e.port == node; });
    // The simulated library's ports are no nodes of this host.
    if (!listed && !library.simulated())
        if (std::optional<NodeFacts> facts = DeviceNodeFacts(wanted))
            throw ToolError(NotAControllerMessage(wanted, *facts), kExitNoController);
    const DeviceEntry& entry = ChooseDevice(devices, wanted, node);
    try {
        return rz740::Controller::Open(api, entry, rz740::OpenOptions{baudRate, timeoutSeconds});
    } catch (const rz740::Error& e) {
        throw ToolError(e.what(), e.failure() == rz740::Failure::kNotAttached ? kExitNoController : kExitFailure);
    }
}

} // namespace rz740ctl

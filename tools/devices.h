// The controllers that List reports, and opening one of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library_api.h"

namespace rz740ctl {

// One "name,details" pair of the listing; details are "vid&pid&product&maker&port&tag".
struct DeviceEntry {
    std::string name;
    std::string vendorId, productId, product, manufacturer, port, tag;
};

// The entries of a List text. Items come in pairs; a pair is an entry only
// when its first item is a name (no "&") and its second has the six fields of
// details. Other pairs, such as the one that a name containing "rz740" makes
// with the item before it, are skipped.
std::vector<DeviceEntry> ParseListing(std::string_view text);

// Runs List with a buffer that grows until the listing fits; throws ToolError on failure.
std::vector<DeviceEntry> ListDevices(const LibraryApi& api);

// The entry named by serial number or port (exactly), or the first one when
// `wanted` is empty; else the entry whose port is `wantedNode`, the node that
// `wanted` leads to through links ("" when none). Throws ToolError (exit 3)
// when there is none.
const DeviceEntry& ChooseDevice(const std::vector<DeviceEntry>& devices, const std::string& wanted,
                                const std::string& wantedNode = {});

// An open controller; closed when destroyed.
class OpenController {
public:
    // Lists, chooses and opens; throws ToolError naming the device and the reason on failure.
    OpenController(const LibraryApi& api, const std::string& wanted, int baudRate, int timeoutSeconds);
    ~OpenController();
    OpenController(const OpenController&) = delete;
    OpenController& operator=(const OpenController&) = delete;

    int handle() const { return handle_; }
    const DeviceEntry& device() const { return device_; }
    const LibraryApi& api() const { return api_; }

    // The controller's identification text without its line end; throws ToolError when it cannot be read.
    std::string Identification() const;
    // Throws ToolError "<what> failed: <why>" when an export's result is not 0.
    void Check(int result, const std::string& what) const;
    // Why the last call on this controller failed, as far as the library lets us tell.
    std::string WhyFailed() const;

private:
    const LibraryApi& api_;
    DeviceEntry device_;
    int handle_ = -1;
};

} // namespace rz740ctl

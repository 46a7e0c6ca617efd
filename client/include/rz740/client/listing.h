// The controllers that List reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rz740/client/function_table.h"

namespace rz740::client {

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

// Runs List with a buffer that grows until the listing fits; throws
// rz740::Error (kLibrary) when List fails.
std::vector<DeviceEntry> ListDevices(const LibraryApi& api);

// The entry whose name (serial number) or port is exactly `wanted`, or nullptr.
const DeviceEntry* FindEntry(const std::vector<DeviceEntry>& entries, std::string_view wanted);

} // namespace rz740::client

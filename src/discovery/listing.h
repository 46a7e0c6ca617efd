// The device listing: two comma-separated items per selected DeviceTable
// entry, its name and its details, in table order.
#pragma once

#include <cstdint>

namespace rz740 {

// Runs a refresh and writes the listing of the entries of this kind (kAnyKind:
// every kind) into destination: at most size - 1 characters and no NUL of its
// own, so a zero-filled destination ends up terminated. The name of an entry
// is its serial number when that has 4 characters or more, otherwise its
// port. Returns the number of entries listed, also when size is 0 or less or
// the text was cut. Reads the table and changes nothing in it.
std::int32_t BuildListing(char* destination, std::int32_t size, std::int32_t kindFilter);

// BuildListing of the SerialPort entries: the listing that List filters.
std::int32_t ListSerialDevices(char* destination, std::int32_t size);

} // namespace rz740

// The HID enumeration: the first 64 HID interface indices, every one that is
// not a keyboard and opens for reading and writing recorded as a HidDevice.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/hid_api.h"
#include "devices/device_table.h"

namespace rz740 {

// Interface indices examined per refresh, whatever the system has.
constexpr std::uint32_t kHidInterfaceLimit = 64;

// The setup class of keyboards, {4D36E96B-E325-11CE-BFC1-08002BE10318}: never opened.
extern const Guid kKeyboardClass;

// Appends one HidDevice record per device opened; the number appended (0 without a set).
// A device whose path does not fit `port` with its NUL is skipped, unopened:
// a cut path would name another device. So is one whose path does not convert.
int EnumerateHidDevices();

// Fills vendorId and productId from a device path; both stay empty when the
// path lacks either marker or four characters behind it.
void ParseHidIds(std::string_view devicePath, DeviceRecord& record);

} // namespace rz740

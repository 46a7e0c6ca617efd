// The USB hub walk: every host controller, its root hub, and every hub below
// it, recording each connected device that is not a hub as a UsbDevice record
// of the FreshTable with its ids and its en-US strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb_api.h"

namespace rz740 {

// The language of the strings the walk asks for: English (United States).
constexpr std::uint16_t kEnglishUs = 0x0409;

// Hubs below the root hub that the walk follows. USB itself allows five
// between host and device; the bound only stops a hub that names one of its
// ancestors (a faulty driver or a bad bench) from recursing without end.
constexpr int kMaxHubDepth = 32;

// A string descriptor as the device returned it: bLength, type 3, UTF-16LE text.
struct FetchedDescriptor {
    std::uint8_t index = 0;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> bytes; // bLength bytes
};

// Walks every host controller; always 0. Reports an enumeration that ends
// with an error other than "no more items" through UsbApi::ReportEnumerationError.
int WalkUsbTree();

// Walks the hub of this name (without the "\\.\" prefix) and every hub below it.
void WalkHub(const std::u16string& hubName, int depth = 0);

// Whether an answer is a whole string descriptor: at least its two header
// bytes, type 3, an even bLength that equals the bytes returned.
bool IsValidStringDescriptor(const UsbDescriptorAnswer& answer);

// One string descriptor of the device on a hub port; nothing when the request
// fails or the answer is not a valid string descriptor.
std::optional<FetchedDescriptor> ReadStringDescriptor(UsbDeviceHandle hub, std::uint32_t port, std::uint8_t index,
                                                      std::uint16_t language);

// The descriptor's text: (bLength - 2) / 2 code units, ending early at a NUL.
std::u16string DescriptorText(const FetchedDescriptor& descriptor);

// Builds the UsbDevice record of the device on a hub port and appends it to the FreshTable.
void AddUsbDeviceRecord(UsbDeviceHandle hub, std::uint32_t port, const UsbDeviceDescriptor& descriptor);

} // namespace rz740

// Seeds the DeviceTable with a device record as a refresh would, for tests,
// fuzz targets and benchmarks (no test framework needed).
#pragma once

#include <cstdint>
#include <string>

#include "devices/device_table.h"
#include "util/fixed_text.h"

namespace rz740::test {

constexpr const char* kProduct = "RZ740 Temperature Controller";
constexpr const char* kMaker = "Quorvane";

// Appends a closed device (a SerialPort unless kind says otherwise) with the next id; its id.
inline std::int32_t SeedSerialPort(const std::string& port, const std::string& serialNumber = "",
                                   const std::string& product = kProduct, const std::string& maker = kMaker,
                                   std::int32_t kind = SerialPort) {
    DeviceRecord record;
    record.kind = kind;
    CopyField(record.port, port);
    CopyField(record.serialNumber, serialNumber);
    CopyField(record.product, product);
    CopyField(record.manufacturer, maker);
    TableLock lock;
    std::shared_ptr<Device> device = AppendDevice(record);
    return device ? device->id() : -1;
}

} // namespace rz740::test

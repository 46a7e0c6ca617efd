// A test fixture that runs the library on a fresh virtual machine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"
#include "devices/device_table.h"
#include "support/seeded_port.h"

namespace rz740::test {

// Brings every piece of process-wide library state back to its load-time value.
void ResetLibraryState();

// Removes the record with this id from the DeviceTable, as a refresh that no longer finds it.
void UnplugRecord(std::int32_t id);

class VirtualMachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches a scripted far end to a port of the machine.
    std::shared_ptr<ScriptedLine> AttachScripted(const std::string& port);

    VirtualMachine vm;
};

// One controller, SN0007 on COM7 behind a scripted line, opened through the
// exports as handle 0 with a one-second time-out.
class OpenedControllerTest : public VirtualMachineTest {
protected:
    void SetUp() override;

    std::shared_ptr<ScriptedLine> line;
};

} // namespace rz740::test

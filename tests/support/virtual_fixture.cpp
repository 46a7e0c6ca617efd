#include "support/virtual_fixture.h"

#include <algorithm>

#include "api/instrument_registry.h"
#include "RZ740COMMANDLIB_win32.h"
#include "trace/trace.h"
#include "util/fixed_text.h"

namespace rz740::test {

void ResetLibraryState() {
    ResetInstrumentRegistry(); // first: destroying an Instrument closes its port in the device table
    ResetDeviceTables();
    ResetTrace(); // the next call reads RZ740_TRACE again, from the machine then in use
}

void UnplugRecord(std::int32_t id) {
    std::vector<std::shared_ptr<Link>> toClose;
    {
        TableLock lock;
        DeviceList& table = DeviceTable();
        auto it = std::find_if(table.begin(), table.end(), [&](const std::shared_ptr<Device>& d) { return d->id() == id; });
        if (it == table.end()) return;
        (*it)->Remove(toClose);
        table.erase(it);
    }
    for (const std::shared_ptr<Link>& link : toClose) link->CloseAndSignal();
}

void VirtualMachineTest::SetUp() {
    UsePlatform(&vm.platform());
    ResetLibraryState();
}

void VirtualMachineTest::TearDown() {
    ResetLibraryState(); // closes what the test left open, as the host's Close would
    EXPECT_EQ(vm.OpenHandleCount(), 0u) << "an OS handle leaked";
    UsePlatform(nullptr);
}

std::shared_ptr<ScriptedLine> VirtualMachineTest::AttachScripted(const std::string& port) {
    auto line = std::make_shared<ScriptedLine>();
    vm.serial.Attach(port, line);
    return line;
}

void OpenedControllerTest::SetUp() {
    VirtualMachineTest::SetUp();
    SeedSerialPort("COM7", "SN0007");
    line = AttachScripted("COM7");
    ASSERT_EQ(Open("SN0007", 115200, 1), 0);
}

} // namespace rz740::test

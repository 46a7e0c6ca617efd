/*
 * Gives each test its own temporary directory, bench file and simulated machine, and drives the
 * library's List, Open and Close against them. SetUp makes the directory and the machine, then
 * writes a default bench; the machine asks for the bench path through a callback, so a rewritten
 * file takes effect at a later listing. Handles from OpenDevice collect in handles_, and teardown
 * closes them before the platform is unset and the machine destroyed.
 */
#include "sim_fixture.h"

#include <unistd.h>

#include <fstream>

#include "platform/platform.h"

namespace rz740::sim::test {

std::string ControllerPort(const std::string& serial, const std::string& port, double speed,
                           const std::string& extraEmulator) {
    // extraEmulator is pasted in right after the speed, so it must be empty or begin with a comma,
    // as in , "autotuneSeconds": 60.
    return R"({"port": ")" + port + R"(", "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",)"
           R"( "product": "RZ740 Temperature Controller", "serialNumber": ")" + serial + R"("}, "line": "emulator",)"
           R"( "emulator": {"noise": 0, "speed": )" + std::to_string(speed) + extraEmulator + "}}";
}

std::string ControllerBench(const std::string& serial, const std::string& port, double speed,
                            const std::string& extraEmulator) {
    return R"({"serialPorts": [)" + ControllerPort(serial, port, speed, extraEmulator) + "]}";
}

void SimFixture::SetUp() {
    static int counter = 0;
    // The process id separates test programs running at once, the counter the tests within one
    // process.
    dir_ = std::filesystem::temp_directory_path() /
           ("rz740-sim-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(dir_);
    benchPath_ = dir_ / "bench.json";
    StartMachine();
    WriteBench(ControllerBench());
}

void SimFixture::StartMachine() {
    machine_ = std::make_unique<BenchMachine>([this] { return std::optional<std::string>(benchPath_.string()); },
                                              [this](const std::string& line) { complaints_.push_back(line); });
    UsePlatform(&machine_->platform());
}

void SimFixture::CloseAll() {
    for (int handle : handles_) Close(handle);
    handles_.clear();
}

void SimFixture::StartAnotherProcess() {
    CloseAll();
    // The platform pointer leads into machine_, so it is unset before the machine is destroyed.
    UsePlatform(nullptr);
    machine_.reset();
    StartMachine();
}

void SimFixture::TearDown() {
    CloseAll();
    // Leave the process-wide tables empty for the next test.
    WriteBench("{}");
    char buffer[64] = {};
    List(buffer, sizeof buffer);
    UsePlatform(nullptr);
    machine_.reset();
    // With an error_code, a failed removal does not throw out of teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void SimFixture::WriteBench(const std::string& json) {
    std::ofstream out(benchPath_, std::ios::trunc);
    out << json;
}

std::vector<std::string> SimFixture::ListNames() {
    std::vector<char> buffer(8192, '\0');
    int count = List(buffer.data(), static_cast<int>(buffer.size()) - 1);
    std::vector<std::string> names;
    std::string text(buffer.data());
    std::size_t at = 0;
    // Each device takes two comma-separated fields, the name first. For "A,x,B,y" and a count of
    // 2, the first round takes "A" and skips past "x" to "B"; the second takes "B" and stops at
    // the end of the text.
    for (int i = 0; i < count; ++i) {
        std::size_t comma = text.find(',', at);
        names.push_back(text.substr(at, comma - at));
        std::size_t next = text.find(',', comma + 1);
        at = next == std::string::npos ? text.size() : next + 1;
    }
    return names;
}

int SimFixture::OpenDevice(const std::string& name, int timeoutSeconds) {
    ListNames();
    int handle = Open(name.c_str(), 115200, timeoutSeconds);
    if (handle >= 0) handles_.push_back(handle);
    return handle;
}

void SimFixture::CloseDevice(int handle) {
    Close(handle);
    // The slot is blanked so that teardown does not close this number again, when it could belong
    // to a newer handle.
    for (int& h : handles_)
        if (h == handle) h = -1;
}

emu::EmulatorLine& SimFixture::Emulator(const std::string& port) {
    auto line = machine_->EmulatorOn(port);
    if (!line) throw std::runtime_error("no emulator on " + port);
    return *line;
}

} // namespace rz740::sim::test

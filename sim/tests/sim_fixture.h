// A simulated library on a bench file of the test's own, driven through the
// library's C interface: each test gets a fresh machine and a temporary
// directory, and closes what it opened.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "sim/bench_machine.h"

namespace rz740::sim::test {

// A bench of one emulated controller (noise off, so readings are exact).
std::string ControllerBench(const std::string& serial = "SIM00001", const std::string& port = "COM5",
                            double speed = 1.0, const std::string& extraEmulator = "");
// The port object of one emulated controller, for benches of several.
std::string ControllerPort(const std::string& serial, const std::string& port, double speed = 1.0,
                           const std::string& extraEmulator = "");

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the bench file that the next refresh reads.
    void WriteBench(const std::string& json);
    // The names that List reports.
    std::vector<std::string> ListNames();
    // Lists and opens; the handle, closed at the end of the test.
    int OpenDevice(const std::string& name = "SIM00001", int timeoutSeconds = 2);
    void CloseDevice(int handle);
    // The emulated controller behind a port (fails the test when there is none).
    emu::EmulatorLine& Emulator(const std::string& port = "COM5");
    // Closes what is open and starts a fresh machine on the same bench file, as another process would.
    void StartAnotherProcess();

    void StartMachine();
    void CloseAll();

    std::filesystem::path dir_;
    std::filesystem::path benchPath_;
    std::unique_ptr<BenchMachine> machine_;
    std::vector<std::string> complaints_;
    std::vector<int> handles_;
};

} // namespace rz740::sim::test

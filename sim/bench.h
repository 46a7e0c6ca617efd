// A bench: the machine that the simulated library pretends to run on, as read
// from a JSON file (docs/bench.md). Parsing only checks and collects; the
// machine is built from it by BenchMachine.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/virtual/virtual_machine.h"

namespace rz740::sim {

// A bench that cannot be used; the message names the place in the file.
class BenchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How an emulated controller behaves.
struct EmulatorSettings {
    double speed = 1.0;
    std::optional<double> noise;    // sensor noise amplitude, degrees
    std::optional<std::uint32_t> seed;
    std::optional<std::string> firmware;
    std::optional<double> autotuneSeconds; // model seconds one auto-tuning run takes
    std::vector<std::string> faults; // fault lines injected when the line is made or the list changes
    std::string stateFile;           // not empty: the controller lives on in this file across processes
};

// What stands behind a serial port.
struct LineSpec {
    enum class Kind { None, Emulator, Path } kind = Kind::None;
    std::string path;          // Kind::Path: a real serial device
    EmulatorSettings emulator; // Kind::Emulator
};

// A USB serial device in the high-level form.
struct UsbSpec {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer, product, serialNumber;
};

struct SerialPortSpec {
    std::string port;           // COMn
    std::optional<UsbSpec> usb; // none: a bare (built-in) port
    LineSpec line;
};

// A COM-port node of the low-level form, with the line behind its port.
struct PortNodeSpec {
    VirtualPortNode node;
    std::string port; // empty: no line
    LineSpec line;
};

struct Bench {
    std::vector<SerialPortSpec> serialPorts;
    // The low-level form, added after what serialPorts builds.
    std::vector<VirtualHostController> hostControllers;
    std::vector<VirtualHub> hubs;
    std::vector<PortNodeSpec> portNodes;
    std::vector<VirtualHidInterface> hid;
    std::vector<std::string> failing; // operation names (VirtualMachine::OperationNames)
    std::optional<bool> parentLookupAvailable;
    std::optional<unsigned long> controllerEnumerationEnd;
};

// Parses a bench text; throws BenchError with "what: why" on any fault.
Bench ParseBench(const std::string& text);

// The built-in bench: SIM00001 on COM5, emulated ten times faster than real time, and a bare COM1.
const char* DefaultBenchText();

} // namespace rz740::sim

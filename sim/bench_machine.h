// The simulated library's machine: a VirtualMachine rebuilt from a bench at
// every discovery refresh. The refresh starts with the USB host-controller
// enumeration, so the machine's USB seam reloads the bench right there;
// editing the bench file between two List calls plugs and unplugs devices.
// Each line behind a port lives on while the bench keeps that port with the
// same device and line, so an emulated controller keeps its state.
//
// A reload may run while other threads use the lines: it holds the machine's
// lock, and the lines and ports it touches have locks of their own. The
// machine's device tables are read by refreshes, one at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "emulator/emulator_line.h"
#include "platform/virtual/virtual_machine.h"
#include "sim/bench.h"
#include "sim/file_stamp.h"

namespace rz740::sim {

class BenchMachine {
public:
    // Where the bench comes from: the path of a bench file, or nullopt for the built-in bench.
    using BenchSource = std::function<std::optional<std::string>()>;
    // Where a one-line complaint about a bad bench goes.
    using Complain = std::function<void(const std::string&)>;

    // How a bench file is stamped (StampOf; tests freeze it).
    using Stamper = std::function<std::optional<FileStamp>(const std::string&)>;

    BenchMachine(BenchSource source, Complain complain, Stamper stamper = StampOf);
    ~BenchMachine();
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    // The seams to install: the virtual machine's, with the reloading USB seam.
    Platform& platform() { return platform_; }
    VirtualMachine& machine() { return vm_; }

    // Reads the bench again and rebuilds the machine (an empty one when the
    // bench is bad), unless the bench is the one the machine was built from.
    void Reload();
    // Rebuilds the machine from a parsed bench.
    void Build(const Bench& bench);

    // The emulator behind a port, or nullptr (tests inspect and fault it).
    std::shared_ptr<emu::EmulatorLine> EmulatorOn(const std::string& port) const;
    // How many times the bench was read and the machine rebuilt.
    int reloads() const;

private:
    class ReloadingUsb;
    struct KeptLine {
        std::shared_ptr<VirtualLine> line;
        std::shared_ptr<emu::EmulatorLine> emulator; // the same object when it is one
        std::vector<std::string> faults;             // the fault list last injected
    };

    void Clear();
    void ForgetRefreshRecords();
    bool BenchUnchanged(const std::optional<std::string>& path);
    void NoteBenchRead(const std::optional<std::string>& path, std::optional<FileStamp> stamp, std::int64_t readAtNs,
                       const std::string& text);
    std::shared_ptr<VirtualLine> LineFor(const std::string& port, const std::string& serial, const LineSpec& spec,
                                         std::map<std::string, KeptLine>& kept);
    void AttachLine(const std::string& port, std::shared_ptr<VirtualLine> line);
    void BuildSerialPort(const SerialPortSpec& spec, std::map<std::string, KeptLine>& kept);
    void BuildLowLevel(const Bench& bench, std::map<std::string, KeptLine>& kept);
    void DetachOthers();

    mutable std::recursive_mutex mutex_; // guards the machine's tables and everything below; Reload calls Build
    BenchSource source_;
    Complain complain_;
    Stamper stamper_;
    VirtualMachine vm_;
    std::unique_ptr<ReloadingUsb> usb_;
    Platform platform_;
    std::map<std::string, KeptLine> lines_; // by port, device and line
    std::map<std::string, std::shared_ptr<emu::EmulatorLine>> emulators_; // by port, this build
    std::set<std::string> attached_, attachedNow_;
    std::string lastComplaint_;
    int reloads_ = 0;
    // What the machine was built from: the file (nullopt for the built-in
    // bench), its stamp and text, and when it was read.
    struct BuiltFrom {
        std::optional<std::string> path;
        std::optional<FileStamp> stamp;
        std::int64_t readAtNs = 0;
        std::string text;
    };
    std::optional<BuiltFrom> builtFrom_;
};

} // namespace rz740::sim

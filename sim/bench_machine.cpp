#include "sim/bench_machine.h"
#include "sim/state_file.h"

#include <algorithm>

#include "sim/bench_file.h"
#include "sim/host_serial_line.h"

namespace rz740::sim {

// The machine's USB seam, which reloads the bench when a refresh starts.
class BenchMachine::ReloadingUsb : public UsbApi {
public:
    ReloadingUsb(BenchMachine& owner, UsbApi& inner) : owner_(owner), inner_(inner) {}
    ControllerSet OpenHostControllers() override {
        owner_.Reload();
        return inner_.OpenHostControllers();
    }
    ControllerLookup HostControllerAt(ControllerSet s, std::uint32_t i, unsigned long& e) override { return inner_.HostControllerAt(s, i, e); }
    bool HostControllerPath(ControllerSet s, std::uint32_t i, std::u16string& p) override { return inner_.HostControllerPath(s, i, p); }
    UsbDeviceHandle OpenDevice(const std::u16string& path) override { return inner_.OpenDevice(path); }
    bool RootHubName(UsbDeviceHandle c, std::u16string& n) override { return inner_.RootHubName(c, n); }
    bool HubPortCount(UsbDeviceHandle h, int& p) override { return inner_.HubPortCount(h, p); }
    bool ConnectionInfoEx(UsbDeviceHandle h, std::uint32_t p, UsbConnection& i) override { return inner_.ConnectionInfoEx(h, p, i); }
    bool ConnectionInfo(UsbDeviceHandle h, std::uint32_t p, UsbConnection& i) override { return inner_.ConnectionInfo(h, p, i); }
    bool HubNameOnPort(UsbDeviceHandle h, std::uint32_t p, std::u16string& n) override { return inner_.HubNameOnPort(h, p, n); }
    bool StringDescriptor(UsbDeviceHandle h, std::uint32_t p, std::uint8_t i, std::uint16_t l, UsbDescriptorAnswer& a) override {
        return inner_.StringDescriptor(h, p, i, l, a);
    }
    void CloseDevice(UsbDeviceHandle d) override { inner_.CloseDevice(d); }
    void CloseHostControllers(ControllerSet s) override { inner_.CloseHostControllers(s); }
    void ReportEnumerationError(unsigned long code) override { inner_.ReportEnumerationError(code); }

private:
    BenchMachine& owner_;
    UsbApi& inner_;
};

namespace {

emu::ControllerOptions ControllerOptionsOf(const EmulatorSettings& e, const std::string& serial) {
    emu::ControllerOptions o;
    if (!serial.empty()) o.serialNumber = serial;
    o.speed = e.speed;
    if (e.noise) o.noiseAmplitude = *e.noise;
    if (e.seed) o.seed = *e.seed;
    if (e.firmware) o.firmware = *e.firmware;
    // Within the bench's bound, so the product fits; a value from code is held there too.
    if (e.autotuneSeconds) {
        double seconds = *e.autotuneSeconds > 0 ? std::min(*e.autotuneSeconds, emu::kMaxAutotuneSeconds) : 0.0;
        o.autotuneMs = static_cast<std::int64_t>(seconds * 1000.0);
    }
    return o;
}

// Puts a fault list in place of the faults before it, so that one the list no
// longer names is gone; a line that is not a fault is skipped (the bench parser
// already checked them).
void InjectAll(emu::EmulatorLine& line, const std::vector<std::string>& faults) {
    line.Inject(emu::Fault::Clear());
    for (const std::string& text : faults)
        if (auto fault = emu::ParseFault(text)) line.Inject(*fault);
}

// The same port with the same device and line keeps its line.
std::string KeyOf(const std::string& port, const std::string& serial, const LineSpec& spec) {
    return port + "|" + serial + "|" + (spec.kind == LineSpec::Kind::Path ? "path:" + spec.path : "emulator:" + spec.emulator.stateFile);
}

} // namespace

BenchMachine::BenchMachine(BenchSource source, Complain complain, Stamper stamper)
    : source_(std::move(source)), complain_(std::move(complain)), stamper_(std::move(stamper)),
      usb_(std::make_unique<ReloadingUsb>(*this, *vm_.platform().usb)), platform_(vm_.platform()) {
    vm_.serial.clock = VirtualSerial::Clock::Steady;
    vm_.echoPrinted = true; // the walk's one diagnostic line goes to standard output, as in the real library
    vm_.trace.fromHost = true; // RZ740_TRACE from the environment, to standard error or a file, as in the real library
    platform_.usb = usb_.get();
}

BenchMachine::~BenchMachine() = default;

// Whether the bench is still the one the machine was built from. A stamp that
// has not settled (the file was read right after an edit) could hide a second
// edit within the file system's time granularity: then the text decides.
bool BenchMachine::BenchUnchanged(const std::optional<std::string>& path) {
    if (!builtFrom_ || builtFrom_->path != path) return false;
    if (!path) return true; // the built-in bench never changes
    std::int64_t now = WallClockNs();
    std::optional<FileStamp> stamp = stamper_(*path);
    if (!stamp || !builtFrom_->stamp || !(*stamp == *builtFrom_->stamp)) return false;
    if (stamp->SettledBefore(builtFrom_->readAtNs)) return true;
    std::string text;
    if (!ReadBenchFile(*path, text).empty() || text != builtFrom_->text) return false;
    builtFrom_->readAtNs = now; // the same text, later: the stamp can settle
    return true;
}

void BenchMachine::NoteBenchRead(const std::optional<std::string>& path, std::optional<FileStamp> stamp,
                                 std::int64_t readAtNs, const std::string& text) {
    if (path && !stamp) {
        builtFrom_.reset(); // no file to compare with: read it again next time
        return;
    }
    builtFrom_ = BuiltFrom{path, stamp, readAtNs, path ? text : std::string{}};
}

void BenchMachine::Reload() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::optional<std::string> path = source_ ? source_() : std::nullopt;
    if (BenchUnchanged(path)) {
        ForgetRefreshRecords();
        return;
    }
    ++reloads_;
    // The stamp before the text: an edit in between shows as a changed stamp next time.
    std::int64_t readAt = WallClockNs();
    std::optional<FileStamp> stamp = path ? stamper_(*path) : std::nullopt;
    std::string text = path ? std::string{} : DefaultBenchText();
    std::string fault;
    if (path) fault = ReadBenchFile(*path, text);
    NoteBenchRead(path, fault.empty() ? stamp : std::nullopt, readAt, text);
    Bench bench;
    if (fault.empty()) {
        try {
            bench = ParseBench(text);
        } catch (const BenchError& e) {
            fault = e.what();
        }
    }
    if (!fault.empty()) {
        std::string complaint =
            "RZ740 simulated library: bench " + emu::EscapeControls(*path, 200) + ": " + fault + "; the machine is empty";
        if (complaint != lastComplaint_ && complain_) complain_(complaint); // once, not at every refresh
        lastComplaint_ = complaint;
        Build(Bench{});
        return;
    }
    lastComplaint_.clear();
    Build(bench);
}

void BenchMachine::Clear() {
    vm_.hostControllers.clear();
    vm_.hubs.clear();
    vm_.portNodes.clear();
    vm_.hidInterfaces.clear();
    vm_.failing.clear();
    vm_.parentLookupAvailable = true;
    vm_.controllerEnumerationEnd = kVirtualNoMoreItems;
    emulators_.clear();
    attachedNow_.clear();
    ForgetRefreshRecords();
}

// What the machine saw during the last refresh; a long-running host must not see these grow.
void BenchMachine::ForgetRefreshRecords() {
    vm_.stringRequests.clear();
    vm_.hidOpened.clear();
    vm_.printed.clear();
    vm_.serial.ForgetOpenedPaths();
}

void BenchMachine::Build(const Bench& bench) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Clear();
    std::map<std::string, KeptLine> kept;
    for (const SerialPortSpec& spec : bench.serialPorts) BuildSerialPort(spec, kept);
    BuildLowLevel(bench, kept);
    lines_ = std::move(kept); // lines the bench no longer names are gone, with their state
    DetachOthers();
}

std::shared_ptr<VirtualLine> BenchMachine::LineFor(const std::string& port, const std::string& serial,
                                                   const LineSpec& spec, std::map<std::string, KeptLine>& kept) {
    if (spec.kind == LineSpec::Kind::None) return nullptr;
    std::string key = KeyOf(port, serial, spec);
    auto old = lines_.find(key);
    KeptLine line = old != lines_.end() ? old->second : KeptLine{};
    if (!line.line && spec.kind == LineSpec::Kind::Path)
        line.line = std::make_shared<HostSerialLine>(spec.path, HostSerial());
    if (!line.line) {
        auto options = ControllerOptionsOf(spec.emulator, serial);
        if (spec.emulator.stateFile.empty()) line.emulator = std::make_shared<emu::EmulatorLine>(options);
        else line.emulator = std::make_shared<PersistentEmulatorLine>(spec.emulator.stateFile, options);
        line.line = line.emulator;
    }
    if (line.emulator) {
        line.emulator->SetSpeed(spec.emulator.speed); // through the line's lock: it may be in use
        if (line.faults != spec.emulator.faults) InjectAll(*line.emulator, spec.emulator.faults);
        line.faults = spec.emulator.faults;
        emulators_[port] = line.emulator;
    }
    kept[key] = line;
    return line.line;
}

void BenchMachine::AttachLine(const std::string& port, std::shared_ptr<VirtualLine> line) {
    if (!line) return;
    if (vm_.serial.LineOf(port) != line) vm_.serial.Attach(port, line);
    attachedNow_.insert(port);
}

void BenchMachine::BuildSerialPort(const SerialPortSpec& spec, std::map<std::string, KeptLine>& kept) {
    std::string serial = spec.usb ? spec.usb->serialNumber : std::string{};
    std::shared_ptr<VirtualLine> line = LineFor(spec.port, serial, spec.line, kept);
    if (spec.usb) {
        UsbSerialSpec usb{spec.usb->vendorId, spec.usb->productId, spec.usb->manufacturer,
                          spec.usb->product,  spec.usb->serialNumber, spec.port};
        vm_.AddUsbSerialDevice(usb);
    } else {
        vm_.AddBuiltInPort(spec.port);
    }
    AttachLine(spec.port, line);
}

void BenchMachine::BuildLowLevel(const Bench& bench, std::map<std::string, KeptLine>& kept) {
    vm_.hostControllers.insert(vm_.hostControllers.end(), bench.hostControllers.begin(), bench.hostControllers.end());
    vm_.hubs.insert(vm_.hubs.end(), bench.hubs.begin(), bench.hubs.end());
    for (const PortNodeSpec& spec : bench.portNodes) {
        vm_.portNodes.push_back(spec.node);
        AttachLine(spec.port, LineFor(spec.port, "", spec.line, kept));
    }
    vm_.hidInterfaces.insert(vm_.hidInterfaces.end(), bench.hid.begin(), bench.hid.end());
    for (const std::string& name : bench.failing) vm_.Fail(name);
    if (bench.parentLookupAvailable) vm_.parentLookupAvailable = *bench.parentLookupAvailable;
    if (bench.controllerEnumerationEnd) vm_.controllerEnumerationEnd = *bench.controllerEnumerationEnd;
}

// Unplugs the ports that this build no longer has: new opens fail, open handles read failures.
void BenchMachine::DetachOthers() {
    for (const std::string& port : attached_)
        if (attachedNow_.count(port) == 0) vm_.serial.Detach(port);
    attached_ = attachedNow_;
}

std::shared_ptr<emu::EmulatorLine> BenchMachine::EmulatorOn(const std::string& port) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = emulators_.find(port);
    return it == emulators_.end() ? nullptr : it->second;
}

int BenchMachine::reloads() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return reloads_;
}

} // namespace rz740::sim

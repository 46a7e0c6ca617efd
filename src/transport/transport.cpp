#include "transport/transport.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "discovery/refresh.h"
#include "platform/platform.h"
#include "trace/trace.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

// Two passes over the DeviceTable: names first, then ports.
template <typename Extra>
std::optional<std::size_t> FindInTwoPasses(std::string_view text, std::int32_t kind, Extra extra) {
    const DeviceList& table = DeviceTable();
    for (auto field : {&Device::name, &Device::port}) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Device& device = *table[i];
            if (KindMatches(device.kind(), kind) && (device.*field)() == text && extra(device)) return i;
        }
    }
    return std::nullopt;
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// lookup(text), or, when that finds nothing, lookup of the port node that text
// leads to. The seam is asked only on a miss and with no table lock held:
// each lookup takes its own.
template <typename Lookup>
auto ByTextOrLink(const char* text, Lookup lookup) -> decltype(lookup(text)) {
    auto found = lookup(text);
    if (found) return found;
    PortNameText node;
    if (!PortNodeOf(text, node)) return found;
    return lookup(node);
}

// Whether the device that text names is open; none when no device matches.
std::optional<bool> OpenStateOf(const char* text, std::int32_t kind) {
    TableLock lock;
    std::optional<std::size_t> position = FindByName(text, kind);
    if (!position) return std::nullopt;
    return DeviceTable()[*position]->IsOpen();
}

std::shared_ptr<Device> DeviceForOpen(const char* text, const char* product, const char* maker) {
    TableLock lock;
    std::optional<std::size_t> position = FindForOpen(text, product, maker, SerialPort);
    return position ? DeviceTable()[*position] : nullptr;
}

std::shared_ptr<Device> DeviceById(std::int32_t portHandle) {
    TableLock lock;
    std::optional<std::size_t> position = FindById(portHandle);
    return position ? DeviceTable()[*position] : nullptr;
}

// A command text that is present and fits the command buffer with its NUL;
// a longer one is refused rather than cut into another command.
bool ValidCommand(const char* command) {
    return command && std::memchr(command, '\0', kCommandBufferSize) != nullptr;
}

// One exchange on the link, and its trace line when the trace is on.
PortResult TracedExchange(Link& link, const char* command, char* reply, std::size_t replySize, ReplyCheck check) {
    const std::size_t count = std::strlen(command);
    if (!TraceOn()) return Exchange(link, command, count, reply, replySize, check);
    const std::int64_t start = TraceNow();
    PortResult result = Exchange(link, command, count, reply, replySize, check);
    TraceExchange(FieldText(link.port), command, CText(link.replyBuffer.get()), ResultCode(result), TraceNow() - start);
    return result;
}

// One exchange on a link of the device, which the caller took as in use:
// under the link's mutex, unless the device let go of it meanwhile (then it
// may lead to another device, and nothing is sent). The use ends here, and
// the last user of a link let go of closes it.
PortResult RunExchange(const std::shared_ptr<Link>& link, const char* command, char* reply, std::size_t replySize,
                       ReplyCheck check) {
    if (!link) return PortResult::kNotOpen;
    PortResult result = PortResult::kNotOpen;
    {
        std::lock_guard<std::mutex> hold(link->mutex);
        if (!link->retired) result = TracedExchange(*link, command, reply, replySize, check);
    }
    Device::Done(*link);
    return result;
}

using SteadyTime = std::chrono::steady_clock::time_point;

// A link of this device on this port that was let go of while an exchange
// used it may still hold the port: waits (until the deadline) for it to
// close. False when the deadline came first.
bool WaitForLetGo(const Device& device, std::string_view port, SteadyTime deadline) {
    std::shared_ptr<Link> old = device.LastReleased();
    return !old || FieldText(old->port) != port || old->WaitClosed(deadline);
}

// Opening may race a merge that moves the device: the link is installed only
// while the device is still on the port that was opened, and a port that
// turned out to be stale is closed and the new one tried. Bounded: a device
// that keeps moving is refused.
constexpr int kOpenAttempts = 3;

PortResult OpenDevice(const std::shared_ptr<Device>& device, int timeoutSeconds, const SerialSettings& settings,
                      OpenedPort& opened) {
    const int waitSeconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultTimeoutSeconds;
    const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        PortNameText port;
        std::uint64_t moves = 0;
        if (!device->PortToOpen(port, moves)) return PortResult::kOpenFailed; // removed, or open already
        if (!WaitForLetGo(*device, FieldText(port), deadline)) return PortResult::kOpenFailed;
        std::shared_ptr<Link> link = OpenLink(FieldText(port), timeoutSeconds, settings);
        if (!link) return PortResult::kOpenFailed;
        Device::Installed installed = device->Install(link, moves);
        if (installed == Device::Installed::kYes) {
            opened = OpenedPort{device, link->generation};
            return PortResult::kOk;
        }
        if (installed == Device::Installed::kRefused) return PortResult::kOpenFailed;
        // moved while the port opened: that port may now lead to another device; link closes as it goes
    }
    return PortResult::kOpenFailed;
}

} // namespace

std::optional<std::size_t> FindById(std::int32_t portHandle) {
    if (portHandle < 0 || portHandle >= NextDeviceId()) return std::nullopt;
    const DeviceList& table = DeviceTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i]->id() == portHandle) return i;
    return std::nullopt;
}

std::optional<std::size_t> FindByName(const char* text, std::int32_t kind) {
    return FindInTwoPasses(CText(text), kind, [](const Device&) { return true; });
}

std::optional<std::size_t> FindForOpen(const char* text, const char* product, const char* maker, std::int32_t kind) {
    std::string_view productText = CText(product), makerText = CText(maker);
    return FindInTwoPasses(CText(text), kind, [&](const Device& device) {
        return FieldText(device.found().product) == productText && FieldText(device.found().manufacturer) == makerText;
    });
}

bool PortNodeOf(const char* text, PortNameText& node) {
    return CurrentPlatform().serial->CanonicalName(text, node, sizeof node);
}

PortResult OpenPort(const char* text, const char* product, const char* maker, std::uint32_t baudRate,
                    int timeoutSeconds, OpenedPort& opened) {
    if (IsEmpty(text)) return PortResult::kUnknownDevice;
    auto lookup = [&](const char* name) { return DeviceForOpen(name, product, maker); };
    std::shared_ptr<Device> device = ByTextOrLink(text, lookup);
    if (!device) {
        RefreshDevices();
        device = ByTextOrLink(text, lookup);
        if (!device) return PortResult::kUnknownDevice;
    }
    return OpenDevice(device, timeoutSeconds, LinkSettings(baudRate), opened);
}

PortResult QueryPort(const OpenedPort& port, const char* command, char* reply, std::size_t replySize,
                     ReplyCheck check) {
    if (!ValidCommand(command) || !reply) return PortResult::kBadArgument;
    return RunExchange(port.device ? port.device->Use(port.generation) : nullptr, command, reply, replySize, check);
}

PortResult SendPort(const OpenedPort& port, const char* command) {
    if (!ValidCommand(command)) return PortResult::kBadArgument;
    return RunExchange(port.device ? port.device->Use(port.generation) : nullptr, command, nullptr, 0, nullptr);
}

PortResult ClosePort(const OpenedPort& port) {
    return port.device && port.device->Release(port.generation) ? PortResult::kOk : PortResult::kNotOpen;
}

bool PortIsLive(const OpenedPort& port) { return port.device && port.device->HasLink(port.generation); }

int PortOpen(const char* text, const char* product, const char* maker, std::uint32_t baudRate, int timeoutSeconds) {
    OpenedPort opened;
    PortResult result = OpenPort(text, product, maker, baudRate, timeoutSeconds, opened);
    return result == PortResult::kOk ? opened.device->id() : ResultCode(result);
}

int PortIsOpen(const char* text, std::int32_t kind) {
    if (IsEmpty(text)) return ResultCode(PortResult::kUnknownDevice);
    std::optional<bool> open = ByTextOrLink(text, [&](const char* name) { return OpenStateOf(name, kind); });
    if (!open) return ResultCode(PortResult::kUnknownDevice);
    return ResultCode(*open ? PortResult::kIsOpen : PortResult::kClosed);
}

namespace {

// The shared steps of PortQuery and PortSend once the arguments are checked.
PortResult ExchangeById(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize) {
    if (!ValidCommand(command)) return PortResult::kBadArgument;
    std::shared_ptr<Link> link;
    {
        TableLock lock;
        std::optional<std::size_t> position = FindById(portHandle);
        if (!position) return PortResult::kUnknownDevice;
        Device& device = *DeviceTable()[*position];
        if (device.kind() != SerialPort) return PortResult::kNotSerialPort;
        link = device.CurrentLinkInUse();
    }
    return RunExchange(link, command, reply, replySize, nullptr);
}

} // namespace

int PortQuery(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize) {
    if (!command || !reply) return ResultCode(PortResult::kBadArgument);
    return ResultCode(ExchangeById(portHandle, command, reply, replySize));
}

int PortSend(std::int32_t portHandle, const char* command) {
    return ResultCode(ExchangeById(portHandle, command, nullptr, 0));
}

int PortClose(std::int32_t portHandle) {
    std::shared_ptr<Device> device = DeviceById(portHandle);
    if (!device) return ResultCode(PortResult::kNothingToClose);
    std::uint64_t generation = device->CurrentGeneration();
    if (generation == 0) return ResultCode(PortResult::kNotOpen);
    return ResultCode(ClosePort(OpenedPort{device, generation}));
}

} // namespace rz740

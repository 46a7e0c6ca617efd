// Open, IsOpen, GetHandle, Close and GetId.
#include <cstdint>
#include <memory>

#include "RZ740COMMANDLIB_win32.h"
#include "api/export_guard.h"
#include "transport/port_result.h"
#include "transport/transport.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

constexpr const char* kProductText = "RZ740 Temperature Controller";
constexpr const char* kMakerText = "Quorvane";

// Only a controller that the device table knows and whose port is closed
// is opened; the registry changes only once the port is open.
int OpenController(const char* text, int baudRate, int timeoutSeconds) {
    if (PortIsOpen(text, SerialPort) != 0) return -1;
    auto instrument = std::make_unique<Instrument>();
    if (instrument->OpenPort(text, kProductText, kMakerText, static_cast<std::uint32_t>(baudRate),
                             timeoutSeconds) != PortResult::kOk)
        return -1;
    return AddInstrument(std::move(instrument));
}

// The handles' Open texts are searched for text, then for the port node that
// text leads to: a controller opened by its node is found by a link to it.
int HandleOf(const char* text) {
    if (PortIsOpen(text, SerialPort) != ResultCode(PortResult::kIsOpen)) return -1;
    int handle = FindHandleContaining(CText(text));
    PortNameText node;
    if (handle >= 0 || !PortNodeOf(text, node)) return handle;
    return FindHandleContaining(CText(node));
}

} // namespace

} // namespace rz740

using namespace rz740;

extern "C" {

RZ740_API int RZ740_CALL Open(const char* serialOrPort, int baudRate, int timeoutSeconds) {
    return Guarded([&] { return OpenController(serialOrPort, baudRate, timeoutSeconds); });
}

RZ740_API int RZ740_CALL IsOpen(const char* serialOrPort) {
    return Guarded([&] { return PortIsOpen(serialOrPort, SerialPort); });
}

RZ740_API int RZ740_CALL GetHandle(const char* serialOrPort) {
    return Guarded([&] { return HandleOf(serialOrPort); });
}

RZ740_API int RZ740_CALL Close(int handle) {
    return Guarded([&] { return RemoveInstrument(handle) ? 0 : -1; });
}

RZ740_API int RZ740_CALL GetId(int handle, char* identification) {
    return WithInstrument(handle, [&](Instrument& instrument) {
        return identification ? instrument.GetText(kIdnQuery, identification) : PortResult::kBadArgument;
    });
}

} // extern "C"

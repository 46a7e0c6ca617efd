// The emulated controller as the far end of a virtual serial port: attach it
// to a VirtualSerial (VirtualMachine::serial.Attach("COM5", line)) and the
// library's exchanges reach the model in process, on the port's clock.
//
//   auto line = std::make_shared<rz740::emu::EmulatorLine>();
//   vm.serial.Attach("COM5", line);
//   line->Inject(rz740::emu::Fault::Delay(500));
//   line->controller().channel(1).settings.targetTenths  // 250 after "TSET1=250\r"
//
// The line keeps its controller's state across opens and closes of the port.
// Its calls may come from any thread: one lock serialises the session (and
// then the receive queue's own lock is taken, never the other way round).
#pragma once

#include <cstdint>
#include <mutex>

#include "emulator/session.h"
#include "platform/virtual/virtual_serial.h"

namespace rz740::emu {

class EmulatorLine : public QueuedLine {
public:
    explicit EmulatorLine(ControllerOptions controller = {}, SessionOptions session = {});

    // Opens fail, and reads, status queries and writes fail, while the line is unplugged.
    bool AcceptOpen() override;
    long Written(const char* bytes, std::size_t count, std::int64_t now) override;
    long Waiting(std::int64_t now) override;
    long Read(char* destination, std::size_t count, std::int64_t now) override;
    // A closed port drops its half-written command and the replies still under way.
    void Closed() override;

    // Injects a fault; "stale" bytes are waiting at once.
    void Inject(const Fault& fault);
    // A new speed-up factor of the model (see Controller::SetSpeed).
    void SetSpeed(double speed);

    // Direct access for a test or a caller that has the line to itself: not locked.
    Session& session() { return session_; }
    Controller& controller() { return session_.controller(); }

protected:
    // The line's lock, for a line built on this one that touches the controller around a write.
    std::unique_lock<std::recursive_mutex> Hold() { return std::unique_lock<std::recursive_mutex>(mutex_); }

private:
    std::recursive_mutex mutex_; // guards session_; recursive, so that Hold() may wrap the calls above
    Session session_;
};

} // namespace rz740::emu

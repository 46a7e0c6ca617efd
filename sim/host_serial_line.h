// A virtual line whose far end is a real serial device, opened through the
// host's serial seam (termios here, Win32 in the Windows build). The sim's
// ports with {"path": P} lead here.
#pragma once

#include <mutex>
#include <string>

#include "platform/serial_api.h"
#include "platform/virtual/virtual_serial.h"

namespace rz740::sim {

// The host's serial seam (defined by host_serial_posix.cpp or host_serial_win32.cpp).
SerialApi& HostSerial();

class HostSerialLine : public VirtualLine {
public:
    HostSerialLine(std::string path, SerialApi& host) : path_(std::move(path)), host_(host) {}
    ~HostSerialLine() override { Closed(); }

    bool AcceptOpen() override;
    bool AcceptSettings(const SerialSettings& settings) override;
    long Written(const char* bytes, std::size_t count, std::int64_t now) override;
    long Waiting(std::int64_t now) override;
    long Read(char* destination, std::size_t count, std::int64_t now) override;
    void DiscardReceived(std::int64_t now) override;
    void Purge(int which, std::int64_t now) override;
    void Closed() override;
    long WaitReadable(std::int64_t deadline, std::uint32_t spinMicroseconds) override;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    SerialApi& host_;
    std::mutex mutex_; // guards handle_: calls may come from any thread
    SerialPortHandle handle_ = nullptr;
};

} // namespace rz740::sim

#include "sim/host_serial_line.h"

namespace rz740::sim {

bool HostSerialLine::AcceptOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ != nullptr) return false; // one user at a time, as a real port
    handle_ = host_.Open(path_.c_str());
    return handle_ != nullptr;
}

bool HostSerialLine::AcceptSettings(const SerialSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ != nullptr && host_.Configure(handle_, settings);
}

long HostSerialLine::Written(const char* bytes, std::size_t count, std::int64_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ ? host_.Write(handle_, bytes, static_cast<unsigned long>(count)) : -1;
}

long HostSerialLine::Waiting(std::int64_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ ? host_.Waiting(handle_) : -1;
}

long HostSerialLine::Read(char* destination, std::size_t count, std::int64_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ ? host_.Read(handle_, destination, static_cast<unsigned long>(count)) : -1;
}

void HostSerialLine::DiscardReceived(std::int64_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_) host_.Purge(handle_, kPurgeReceive);
}

// Both queues of the real port, in one call, as the exchange asks.
void HostSerialLine::Purge(int which, std::int64_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_) host_.Purge(handle_, which);
}

// The host's seam and the virtual port share the steady clock, so the deadline carries over.
long HostSerialLine::WaitReadable(std::int64_t deadline, std::uint32_t spinMicroseconds) {
    return handle_ ? host_.WaitReadable(handle_, deadline, spinMicroseconds) : -1;
}

void HostSerialLine::Closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == nullptr) return;
    host_.Close(handle_);
    handle_ = nullptr;
}

} // namespace rz740::sim

// One controller as a device of the server sees it: the library, the handle
// when attached, and the reattachment at a bounded rate after a loss. Every
// call into the library for this controller runs under the link's own mutex.
// The only lock the links share is taken around List and Open, which rebuild
// the library's process-wide device table: exchanges never wait for another
// device.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "library.h"

namespace rz740tango {

struct LinkSettings {
    std::string wanted;           // serial number or port name
    int baudRate = 115200;
    int replyTimeoutSeconds = 1;
    double retrySeconds = 2;      // at most one attachment attempt per this interval
    std::string holder;           // who attaches (the device name), named to another link that wants the same controller
};

// Thrown by ControllerLink::Run while the controller is not attached.
class NotAttached : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The loaded library for a path, shared by every device that names it.
std::shared_ptr<const rz740ctl::Library> SharedLibraryFor(const std::string& path);

class ControllerLink {
public:
    using Clock = std::chrono::steady_clock;
    using Call = std::function<int(const rz740ctl::LibraryApi&, int handle)>;

    ControllerLink(std::shared_ptr<const rz740ctl::Library> library, LinkSettings settings);
    ~ControllerLink();
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // Runs call with the open handle and returns its result. Attaches first
    // when detached and an attempt is due; throws NotAttached otherwise. A
    // failed call whose status probe fails too counts as a lost controller.
    int Run(const Call& call);

    bool attached() const;
    // Why the controller is not attached ("" while attached).
    std::string problem() const;
    // The serial number and port the controller was last found under.
    std::string name() const;
    const rz740ctl::LibraryApi& api() const { return library_->api(); }

private:
    bool AttachIfDue(std::unique_lock<std::mutex>& lock);
    void Detach(const std::string& why);

    std::shared_ptr<const rz740ctl::Library> library_;
    LinkSettings settings_;
    mutable std::mutex mutex_;
    int handle_ = -1;
    std::string found_;                 // "SERIAL on PORT"
    std::string problem_;
    std::string held_;                  // the serial number this link holds in the process-wide register
    Clock::time_point nextAttempt_{};
};

// Runs List at most once per interval across the whole process, so that a
// controller unplugged without a failing call is still noticed. Returns
// whether this caller ran it.
bool RefreshDevicesIfDue(const rz740ctl::LibraryApi& api, double intervalSeconds);

} // namespace rz740tango

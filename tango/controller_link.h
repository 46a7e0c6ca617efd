// One controller as a device of the server sees it: the library, the handle
// when attached, and the reattachment at a bounded rate after a loss. Every
// call into the library for this controller runs under the link's own mutex;
// the links share no lock (the library is safe from many threads, List and
// Open included), so no device waits for another; only the register of which
// device holds which controller is shared, for a moment and around no call.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "rz740/client/loader.h"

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
std::shared_ptr<const rz740::client::Library> SharedLibraryFor(const std::string& path);

class ControllerLink {
public:
    using Clock = std::chrono::steady_clock;
    using Call = std::function<int(const rz740::client::LibraryApi&, int handle)>;

    ControllerLink(std::shared_ptr<const rz740::client::Library> library, LinkSettings settings);
    ~ControllerLink();
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // Runs call with the open handle and returns its result. Attaches first
    // when detached and an attempt is due; throws NotAttached otherwise. A
    // failed call counts as a lost controller unless the client's failure
    // rule finds that the controller answered (it refused the command).
    int Run(const Call& call);

    bool attached() const;
    // Why the controller is not attached ("" while attached).
    std::string problem() const;
    // The serial number and port the controller was last found under.
    std::string name() const;
    const rz740::client::LibraryApi& api() const { return library_->api(); }

private:
    bool AttachIfDue(std::unique_lock<std::mutex>& lock);
    void Detach(const std::string& why);
    static void Release(const std::string& serial); // gives the controller's place in the register up

    std::shared_ptr<const rz740::client::Library> library_;
    LinkSettings settings_;
    mutable std::mutex mutex_;
    int handle_ = -1;
    std::string opened_;                // the name Open was given
    std::string found_;                 // "SERIAL on PORT"
    std::string problem_;
    Clock::time_point nextAttempt_{};
};

// Runs List at most once per interval across the whole process, so that a
// controller unplugged without a failing call is still noticed. Returns
// whether this caller ran it.
bool RefreshDevicesIfDue(const rz740::client::LibraryApi& api, double intervalSeconds);

} // namespace rz740tango

/*
 * Decides which open link a device has and who closes it once the device lets go. An open takes
 * the port and move count from PortToOpen and offers its link to Install, which accepts it only if
 * nothing changed in between. Exchanges borrow the link through Use or CurrentLinkInUse and must
 * return it through Done. MoveTo, Remove and Release retire it through Detach, and the close falls
 * to them or their caller when it is idle, else to its last user.
 */
#include "devices/device.h"

#include <new>
#include <utility>

#include "platform/platform.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

constexpr std::size_t kShortestName = 4;

// The listing's name of a device on port: its serial number when that has
// 4 characters or more, else the port.
void NameOf(const DeviceRecord& found, std::string_view port, PortNameText& name) {
    std::string_view serial = FieldText(found.serialNumber);
    CopyField(name, serial.size() >= kShortestName ? serial : port);
}

bool NamedByPort(const DeviceRecord& found) { return FieldText(found.serialNumber).size() < kShortestName; }

} // namespace

Link::Link(SerialPortHandle openHandle, std::int32_t timeout, std::string_view portName)
    : handle(openHandle), timeoutSeconds(timeout) {
    CopyField(port, portName);
}

// Clearing the handle makes a second call harmless, which the destructor relies on after
// CloseAndSignal. After Forsake the handle is null already, so only the buffers are freed.
void Link::Close() {
    if (handle) CurrentPlatform().serial->Close(handle);
    handle = nullptr;
    readBuffer.reset();
    replyBuffer.reset();
}

void Link::CloseAndSignal() {
    if (closing.exchange(true)) return; // another caller closes it
    Close();
    // Setting closed under the mutex keeps a waiter from missing the signal between testing the
    // flag and going to sleep.
    std::lock_guard<std::mutex> lock(closedMutex);
    closed = true;
    closedSignal.notify_all();
}

bool Link::WaitClosed(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(closedMutex);
    return closedSignal.wait_until(lock, deadline, [this] { return closed; });
}

bool Link::AllocateBuffers() {
    // Both blocks stay in locals until both exist, so if the second allocation fails the first is
    // freed and the link is unchanged.
    std::unique_ptr<char[]> reply(new (std::nothrow) char[kLinkBufferSize]);
    std::unique_ptr<char[]> read(new (std::nothrow) char[kLinkBufferSize]);
    if (!reply || !read) return false;
    replyBuffer = std::move(reply);
    readBuffer = std::move(read);
    return true;
}

Device::Device(std::int32_t id, const DeviceRecord& found) : id_(id), found_(found) {
    // The port is copied first because the name may be taken from it.
    CopyField(port_, FieldText(found.port));
    NameOf(found_, FieldText(port_), name_);
}

Device::~Device() = default;

std::string_view Device::reportedSerial() const { return FieldText(found_.serialNumber); }
std::string_view Device::port() const { return FieldText(port_); }
std::string_view Device::name() const { return FieldText(name_); }

// Call it holding mutex_. Null means either that there was no link or that it still has users;
// with one user left, that user's Done finds retired set and closes the link.
std::shared_ptr<Link> Device::Detach() {
    if (!link_) return nullptr;
    link_->retired = true;
    released_ = std::exchange(link_, nullptr);
    return released_->users == 0 ? released_ : nullptr;
}

void Device::MoveTo(std::string_view port, std::vector<std::shared_ptr<Link>>& toClose) {
    toClose.reserve(toClose.size() + 1); // before anything changes: a failed allocation leaves the device as it was
    std::lock_guard<std::mutex> lock(mutex_);
    CopyField(port_, port);
    if (NamedByPort(found_)) CopyField(name_, port); // it was named by its old port
    // An open that read the old port now gets kMoved from Install.
    ++moves_;
    if (std::shared_ptr<Link> idle = Detach()) toClose.push_back(std::move(idle));
}

void Device::Remove(std::vector<std::shared_ptr<Link>>& toClose) {
    toClose.reserve(toClose.size() + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing resets this flag, so the device refuses every later open.
    removed_ = true;
    if (std::shared_ptr<Link> idle = Detach()) toClose.push_back(std::move(idle));
}

std::shared_ptr<Link> Device::Use(std::uint64_t generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_ || link_->generation != generation) return nullptr;
    // Counting under the same mutex as Detach means a link is either seen as in use there or no
    // longer found here.
    ++link_->users;
    return link_;
}

std::shared_ptr<Link> Device::CurrentLinkInUse() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a link that exists is counted, so Done is owed only for a non-null result.
    if (link_) ++link_->users;
    return link_;
}

// A use ends without the device's mutex, racing Detach: whichever of the two
// comes second sees the other's write (users, then retired; retired, then
// users; both sequentially consistent), so at least one closes the link, and
// CloseAndSignal lets only the first of them do it.
void Device::Done(Link& link) {
    // fetch_sub returns the count before the subtraction, so 1 marks the last user.
    if (link.users.fetch_sub(1) == 1 && link.retired) link.CloseAndSignal();
}

bool Device::HasLink(std::uint64_t generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_ && link_->generation == generation;
}

bool Device::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_ != nullptr;
}

std::uint64_t Device::CurrentGeneration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_ ? link_->generation : 0;
}

std::shared_ptr<Link> Device::CurrentLink() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_;
}

bool Device::PortToOpen(PortNameText& port, std::uint64_t& moves) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (removed_ || link_) return false;
    CopyField(port, FieldText(port_));
    moves = moves_;
    return true;
}

Device::Installed Device::Install(const std::shared_ptr<Link>& link, std::uint64_t moves) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (removed_ || link_) return Installed::kRefused;
    if (moves_ != moves) return Installed::kMoved;
    // Numbers start at 1, which leaves 0 free to mean closed, and grow with each installed link,
    // so a holder of an earlier link can neither use nor release this one.
    link->generation = ++generations_;
    link_ = link;
    return Installed::kYes;
}

// True means the device let go, not that the port is closed: with an exchange running, the close
// comes later, and LastReleased gives the link to wait on.
bool Device::Release(std::uint64_t generation) {
    std::shared_ptr<Link> idle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!link_ || link_->generation != generation) return false;
        idle = Detach();
    }
    // Closing happens outside the block so that the device's mutex is not held while the port
    // closes.
    if (idle) idle->CloseAndSignal();
    return true;
}

std::shared_ptr<Link> Device::LastReleased() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
}

void Device::Forsake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (link_) link_->Forsake();
}

} // namespace rz740

/*
 * Keeps one controller attached for one device of the server and passes calls on to it. Run
 * attaches when there is no handle and an attempt is due, makes the call, and on a failed one asks
 * the client's diagnosis whether to drop the handle. Attaching lists the controllers, takes a
 * place in the process-wide register and only then opens; detaching closes and then gives that
 * place up. The handle, names, problem text and next attempt time are guarded by the link's mutex,
 * which the private steps expect to be held already.
 */
#include "controller_link.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "rz740/client/failure.h"
#include "rz740/client/listing.h"

namespace rz740tango {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter since std::tolower is undefined for negative values, which a plain char may
    // hold.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The listed controller named by serial number or port, ignoring letter case
// (Tango device names may have been lower-cased on the way).
const rz740::client::DeviceEntry* FindEntry(const std::vector<rz740::client::DeviceEntry>& entries, const std::string& wanted) {
    // The client's own lookup goes first, so its match wins over one that differs in letter case.
    // The result points into entries and is valid only as long as that vector is.
    if (const auto* entry = rz740::client::FindEntry(entries, wanted)) return entry;
    for (const auto& entry : entries)
        if (SameName(entry.name, wanted) || SameName(entry.port, wanted)) return &entry;
    return nullptr;
}

// Which link of this process holds which controller (by its listed serial
// number), so that a second device given the same one is told who has it.
// A link takes its place here before it opens the controller, under this
// lock alone; no device waits for another's Open.
struct HolderRegister {
    std::mutex mutex;
    std::map<std::string, std::string> holders; // serial number -> device
};

HolderRegister& Holders() {
    static HolderRegister instance;
    return instance;
}

std::string Seconds(double seconds) {
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

} // namespace

// The map holds weak pointers, so it does not keep a library loaded: once the last device lets go,
// the next request loads it again. The lock stays held while loading, so two devices that start
// together with the same path share one load. Paths are compared as plain text.
std::shared_ptr<const rz740::client::Library> SharedLibraryFor(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<const rz740::client::Library>> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto library = loaded[path].lock()) return library;
    std::shared_ptr<const rz740::client::Library> library = rz740::client::Library::LoadFile(path);
    loaded[path] = library;
    return library;
}

ControllerLink::ControllerLink(std::shared_ptr<const rz740::client::Library> library, LinkSettings settings)
    : library_(std::move(library)), settings_(std::move(settings)), problem_("it was not looked for yet") {}

ControllerLink::~ControllerLink() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An attached link still has its handle open and its place in the register; leaving either
    // behind would keep other links in this process from the controller.
    if (handle_ >= 0) Detach("");
}

int ControllerLink::Run(const Call& call) {
    // Held through the whole call, which keeps calls on this handle one at a time. The call must
    // not use Run, attached(), problem() or name() of the same link: the mutex is not recursive.
    std::unique_lock<std::mutex> lock(mutex_);
    if (handle_ < 0 && !AttachIfDue(lock)) throw NotAttached(problem_);
    int result = call(api(), handle_);
    if (result == 0) return result;
    // Diagnosed before Detach, while the handle is still open. The caller gets the original result
    // either way, and after a loss the next Run tries to attach again.
    rz740::Failure failure = rz740::client::DiagnoseFailure(api(), handle_, opened_, settings_.replyTimeoutSeconds);
    if (failure != rz740::Failure::kDeviceError) Detach("it stopped answering (unplugged?)");
    return result;
}

bool ControllerLink::AttachIfDue(std::unique_lock<std::mutex>&) {
    Clock::time_point now = Clock::now();
    if (now < nextAttempt_) return false;
    // Set before the attempt, so that failed ones count too: with 2 s, an attempt begun at second
    // 10 blocks the next until second 12. The initial value is the clock's epoch, which lets the
    // first Run try at once.
    nextAttempt_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings_.retrySeconds));
    std::string retry = "; trying again every " + Seconds(settings_.retrySeconds);
    std::vector<rz740::client::DeviceEntry> entries;
    try {
        entries = rz740::client::ListDevices(api());
    } catch (const rz740::Error& error) {
        problem_ = std::string(error.what()) + retry;
        return false;
    }
    const rz740::client::DeviceEntry* entry = FindEntry(entries, settings_.wanted);
    if (entry == nullptr) {
        problem_ = "it is not connected" + retry;
        return false;
    }
    {
        HolderRegister& held = Holders();
        std::lock_guard<std::mutex> lock(held.mutex);
        // emplace leaves an existing entry alone and returns it, so a refusal can name the current
        // holder. The key is the listed name rather than the wanted text, so a device configured
        // by port and one configured by serial number still collide on the same controller.
        auto [holder, free] = held.holders.emplace(entry->name, settings_.holder.empty() ? settings_.wanted : settings_.holder);
        if (!free) {
            problem_ = "it is already the controller of the device " + holder->second +
                       " of this server (one controller per device: give each device its own SerialNumber)" + retry;
            return false;
        }
    }
    int handle = api().Open(entry->name.c_str(), settings_.baudRate, settings_.replyTimeoutSeconds);
    if (handle < 0) {
        // Without this the link's own entry would remain and its next attempt would be refused as
        // already held.
        Release(entry->name);
        problem_ = "it is connected on " + entry->port + " but cannot be opened (held by another program?)" + retry;
        return false;
    }
    handle_ = handle;
    opened_ = entry->name;
    found_ = entry->name + " on " + entry->port;
    problem_.clear();
    return true;
}

void ControllerLink::Release(const std::string& serial) {
    HolderRegister& held = Holders();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.holders.erase(serial);
}

// Needs an open handle and mutex_ held. Closes before Release, so another link cannot claim the
// controller while this handle is still open. Resetting nextAttempt_ to now lets the next Run
// reattach without waiting out the interval.
void ControllerLink::Detach(const std::string& why) {
    api().Close(handle_);
    handle_ = -1;
    Release(opened_);
    problem_ = why + "; trying again every " + Seconds(settings_.retrySeconds);
    nextAttempt_ = Clock::now();
}

bool ControllerLink::attached() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ >= 0;
}

std::string ControllerLink::problem() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

std::string ControllerLink::name() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // found_ outlives a loss, so the last known serial number and port are still shown while
    // detached.
    return found_.empty() ? settings_.wanted : found_;
}

bool RefreshDevicesIfDue(const rz740::client::LibraryApi& api, double intervalSeconds) {
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static Clock::time_point next{};
    {
        std::lock_guard<std::mutex> lock(mutex);
        Clock::time_point now = Clock::now();
        if (intervalSeconds <= 0 || now < next) return false;
        // The turn is claimed under the lock and List runs after it is released, so other callers
        // return false at once instead of waiting. An interval of 0 or less turns the refresh off.
        next = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(intervalSeconds));
    }
    char listing[4096];
    api.List(listing, sizeof listing);
    return true;
}

} // namespace rz740tango

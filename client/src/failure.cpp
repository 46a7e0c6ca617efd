/*
 * Names the kinds of failure and finds out which one a failed library call was. The diagnosis
 * first asks the library whether the controller is still open, then sends a status request and
 * judges by its result and its duration, and at last asks again after a new listing. It talks to
 * the controller, so it can take as long as a reply time-out.
 */
#include "rz740/client/failure.h"

#include <chrono>
#include <optional>

namespace rz740 {

const char* FailureName(Failure failure) {
    switch (failure) {
    case Failure::kNotAttached: return "not-attached";
    case Failure::kNotOpen: return "not-open";
    case Failure::kRefused: return "refused";
    case Failure::kNoAnswer: return "no-answer";
    case Failure::kDeviceError: return "device-error";
    case Failure::kLibrary: return "library";
    }
    // Reached only by a number that is no enumerator. Without a default case, compilers can warn
    // when a new enumerator is left out above.
    return "library";
}

} // namespace rz740

namespace rz740::client {

namespace {

// What IsOpen says of the controller, or nullopt while it is open.
std::optional<Failure> Gone(const LibraryApi& api, const std::string& name) {
    int open = api.IsOpen(name.c_str());
    if (open == -2) return Failure::kNotAttached;
    if (open == 0) return Failure::kNotOpen;
    return std::nullopt;
}

} // namespace

Failure DiagnoseFailure(const LibraryApi& api, int handle, const std::string& name, int replyTimeoutSeconds) {
    if (std::optional<Failure> gone = Gone(api, name)) return *gone;
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    // The controller answers this request, so the line works and the failure lay in the call
    // itself.
    if (api.GetStatus(handle, &status) == 0) return Failure::kDeviceError;
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double timeout = replyTimeoutSeconds > 0 ? replyTimeoutSeconds : kLibraryReplyTimeoutSeconds;
    // Half the time-out is enough to tell waiting from a prompt error: with 4 s, a failure after 2
    // s or more counts as no answer.
    if (waited >= timeout / 2) return Failure::kNoAnswer;
    // An answer at once: the controller refuses even that, or the line broke because it went away.
    char listing[4096];
    // The listing itself is thrown away; the call is made so that Gone asks again after it.
    api.List(listing, sizeof listing);
    return Gone(api, name).value_or(Failure::kDeviceError);
}

const char* FailureText(Failure failure) {
    switch (failure) {
    case Failure::kNotAttached: return "the controller is gone (unplugged?)";
    case Failure::kNotOpen: return "the controller's port is closed";
    case Failure::kRefused: return "it was refused before anything was sent";
    case Failure::kNoAnswer: return "the controller does not answer (time-out)";
    case Failure::kDeviceError: return "the controller refused it";
    case Failure::kLibrary: return "the library failed";
    }
    return "the library failed";
}

} // namespace rz740::client

#include "rz740/client/failure.h"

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
    return "library";
}

} // namespace rz740

namespace rz740::client {

Failure DiagnoseFailure(const LibraryApi& api, int handle, const std::string& name) {
    int open = api.IsOpen(name.c_str());
    if (open == -2) return Failure::kNotAttached;
    if (open == 0) return Failure::kNotOpen;
    int status = 0;
    return api.GetStatus(handle, &status) == 0 ? Failure::kDeviceError : Failure::kNoAnswer;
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

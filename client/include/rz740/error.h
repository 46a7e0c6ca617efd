// The one exception of the C++ API: what failed and why, as a reason code.
#pragma once

#include <stdexcept>
#include <string>

namespace rz740 {

// Why a call failed. After the library answers -1 on an open controller the
// client asks, in this order (client::DiagnoseFailure):
//   1. IsOpen with the controller's name answers -2: kNotAttached; 0: kNotOpen;
//   2. a harmless query (GetStatus) on the handle answers: kDeviceError (the
//      controller is there and answers, so it refused or did not understand
//      the command);
//   3. the query failed only after half the reply time-out or more: kNoAnswer;
//   4. it failed at once, so something answered or the line broke: List
//      looks at the attached devices again, and IsOpen answers -2:
//      kNotAttached (unplugged), 0: kNotOpen, else kDeviceError (the
//      controller refuses even the status query).
// kRefused is decided before anything is sent: a value outside a fixed range
// or the limits the controller holds now, a channel that does not exist.
enum class Failure {
    kNotAttached, // no such controller is attached (never was, or unplugged)
    kNotOpen,     // its port is not open: closed, or it would not open
    kRefused,     // refused before anything was sent
    kNoAnswer,    // no reply in time, or a broken line
    kDeviceError, // the controller answered, but refused or did not understand the command
    kLibrary,     // the library could not be loaded, or it failed itself (out of memory)
};

// "not-attached", "not-open", "refused", "no-answer", "device-error", "library".
const char* FailureName(Failure failure);

class Error : public std::runtime_error {
public:
    Error(Failure failure, const std::string& message) : std::runtime_error(message), failure_(failure) {}
    Failure failure() const noexcept { return failure_; }

private:
    Failure failure_;
};

} // namespace rz740

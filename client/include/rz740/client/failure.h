// Why a call on an open controller failed: the one rule of every front end
// (the order of the questions is documented with rz740::Failure).
#pragma once

#include <string>

#include "rz740/client/function_table.h"
#include "rz740/error.h"

namespace rz740::client {

// The reply time-out, in seconds, that the library takes when Open is given 0.
constexpr int kLibraryReplyTimeoutSeconds = 3;

// After a -1 from a call on `handle`, opened with the text `name` and the
// reply time-out `replyTimeoutSeconds` (0: kLibraryReplyTimeoutSeconds): asks the
// library what it knows and, when the controller is still open, sends one
// harmless query, and lists the devices again when that fails at once.
// Never kRefused or kLibrary.
Failure DiagnoseFailure(const LibraryApi& api, int handle, const std::string& name, int replyTimeoutSeconds);

// The account of a failure that follows "... failed: " in a message:
// "the controller is gone (unplugged?)".
const char* FailureText(Failure failure);

} // namespace rz740::client

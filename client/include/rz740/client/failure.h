// Why a call on an open controller failed: the one rule of every front end
// (the order of the questions is documented with rz740::Failure).
#pragma once

#include <string>

#include "rz740/client/function_table.h"
#include "rz740/error.h"

namespace rz740::client {

// After a -1 from a call on `handle`, opened with the text `name`: asks the
// library what it knows and, when the controller is still open, sends one
// harmless query. Never kRefused or kLibrary.
Failure DiagnoseFailure(const LibraryApi& api, int handle, const std::string& name);

// The account of a failure that follows "... failed: " in a message:
// "the controller is gone (unplugged?)".
const char* FailureText(Failure failure);

} // namespace rz740::client

// The dashboard's token kept in a file, for a service that must keep it across
// restarts: read when the file is there, else made afresh and written with mode 0600.
#pragma once

#include <string>

namespace rz740ctl::serve {

struct StoredToken {
    std::string token;
    bool created = false; // the file did not exist and was written now
};

// The token in `path` (surrounding white space stripped), or a new one written there when the
// file does not exist (its directory must). Throws ToolError naming the file and the reason.
StoredToken LoadOrCreateToken(const std::string& path);

// Why a token read from a file cannot serve ("" when it can): 16 to 256 characters that an HTTP
// header can carry as a word (letters, digits and !#$%&'*+-.^_`|~).
std::string TokenProblem(const std::string& token);

} // namespace rz740ctl::serve

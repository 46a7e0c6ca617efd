/*
 * Fills the function table from a loaded library. Both functions expand the one export list
 * RZ740_CLIENT_EXPORTS, so the count and the table cannot drift apart.
 */
#include "rz740/client/function_table.h"

namespace rz740::client {

std::size_t ExportCount() {
#define RZ740_CLIENT_COUNT(name) +1
    // Three exports would expand to 0 +1 +1 +1, which is 3.
    return 0 RZ740_CLIENT_EXPORTS(RZ740_CLIENT_COUNT);
#undef RZ740_CLIENT_COUNT
}

std::vector<std::string> ResolveExports(const std::function<void*(const char*)>& symbol, LibraryApi& api) {
    std::vector<std::string> missing;
// Each name serves as table member, as symbol text and, through the global declaration, as the
// pointer's type. Missing symbols are collected, not stopped at, so the caller can report them
// together.
#define RZ740_CLIENT_RESOLVE(name)                                     \
    api.name = reinterpret_cast<decltype(&::name)>(symbol(#name));     \
    if (api.name == nullptr) missing.push_back(#name);
    RZ740_CLIENT_EXPORTS(RZ740_CLIENT_RESOLVE)
#undef RZ740_CLIENT_RESOLVE
    return missing;
}

} // namespace rz740::client

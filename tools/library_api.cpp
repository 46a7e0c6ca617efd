/*
 * Expands the RZ740CTL_EXPORTS list once to count the functions and once to look each up by name,
 * collecting those not found.
 */
#include "library_api.h"

namespace rz740ctl {

std::size_t ExportCount() {
#define RZ740CTL_COUNT(name) +1
    // Three names would expand to 0 +1 +1 +1.
    return 0 RZ740CTL_EXPORTS(RZ740CTL_COUNT);
#undef RZ740CTL_COUNT
}

std::vector<std::string> ResolveExports(const std::function<void*(const char*)>& symbol, LibraryApi& api) {
    std::vector<std::string> missing;
#define RZ740CTL_RESOLVE(name)                                         \
    api.name = reinterpret_cast<decltype(&::name)>(symbol(#name));     \
    if (api.name == nullptr) missing.push_back(#name);
    RZ740CTL_EXPORTS(RZ740CTL_RESOLVE)
#undef RZ740CTL_RESOLVE
    return missing;
}

} // namespace rz740ctl

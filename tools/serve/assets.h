// The dashboard's page, script, styles and the charting library, compiled
// into rz740ctl so that nothing is fetched from elsewhere at run time.
#pragma once

#include <cstddef>
#include <string>

namespace rz740ctl::serve {

struct Asset {
    const char* name;        // file name, as under /assets/
    const char* contentType;
    const char* data;
    std::size_t size;
};

// The asset of that file name, or nullptr.
const Asset* FindAsset(const std::string& name);

} // namespace rz740ctl::serve

#include "perf_sections.h"

namespace rz740::bench {

bool RunWineSection(const Options&, Report&) { return true; }

} // namespace rz740::bench

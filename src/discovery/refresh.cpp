#include "discovery/refresh.h"

namespace rz740 {

// The enumeration stages arrive with discovery; until then a refresh finds nothing new.
void RefreshDevices() {}

} // namespace rz740

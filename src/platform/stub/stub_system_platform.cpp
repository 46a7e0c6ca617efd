// The platform unit of builds without a real platform layer (the tests):
// the system offers nothing until a test installs a virtual machine.
#include "platform/stub/stub_platform.h"

namespace rz740 {

Platform& SystemPlatform() { return StubPlatform(); }

} // namespace rz740

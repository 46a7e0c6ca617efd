// The platform unit of libRZ740COMMANDLIB.so: the running system's sysfs and /dev.
#include "platform/linux/linux_platform.h"

namespace rz740 {

Platform& SystemPlatform() {
    static LinuxPlatform system("/");
    return system.platform();
}

} // namespace rz740

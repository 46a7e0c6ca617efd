# The Linux products: the Linux platform units and libRZ740COMMANDLIB.so.

# The termios serial seam (also the simulated library's host serial calls).
add_library(rz740_posix STATIC ${PROJECT_SOURCE_DIR}/src/platform/posix/posix_serial.cpp)
target_link_libraries(rz740_posix PUBLIC rz740_core rz740_internal)

# The Linux seams: sysfs and /dev below a root, and termios.
add_library(rz740_linux_platform STATIC
    ${PROJECT_SOURCE_DIR}/src/platform/linux/sysfs_scanner.cpp)
target_link_libraries(rz740_linux_platform PUBLIC rz740_posix)

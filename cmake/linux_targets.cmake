# The Linux products: the Linux platform units and libRZ740COMMANDLIB.so.

# The termios serial seam (also the simulated library's host serial calls) and the trace seam.
add_library(rz740_posix STATIC ${PROJECT_SOURCE_DIR}/src/platform/posix/posix_serial.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/posix/posix_trace.cpp)
target_link_libraries(rz740_posix PUBLIC rz740_core rz740_internal)

# The Linux seams, apart from the library's own platform unit: sysfs and /dev
# below a root, and termios.
add_library(rz740_linux_platform STATIC
    ${PROJECT_SOURCE_DIR}/src/platform/linux/sysfs_scanner.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/linux_platform.cpp)
target_link_libraries(rz740_linux_platform PUBLIC rz740_posix rz740_stub)

# The product. The exports live in rz740_core, a static library that the
# others also link: its objects go in whole, so that all 77 are in. Hidden
# visibility (set at the top level) keeps everything else out of the dynamic
# symbol table.
add_library(RZ740COMMANDLIB SHARED ${PROJECT_SOURCE_DIR}/src/platform/linux/linux_system_platform.cpp
                                   $<TARGET_OBJECTS:rz740_core>)
target_link_libraries(RZ740COMMANDLIB PRIVATE rz740_linux_platform)
target_link_options(RZ740COMMANDLIB PRIVATE -Wl,--exclude-libs,ALL)
# Every symbol resolved at link time, except in the fuzz build, whose coverage
# hooks the fuzzing program brings.
if(NOT RZ740_FUZZ)
    target_link_options(RZ740COMMANDLIB PRIVATE -Wl,--no-undefined)
endif()

# Exactly the functions that the header declares are exported: a version
# script made from the header also hides the template instances that the
# standard library's headers would otherwise export.
include(${CMAKE_CURRENT_LIST_DIR}/export_names.cmake)
rz740_header_exports(${PROJECT_SOURCE_DIR}/include/RZ740COMMANDLIB_win32.h rz740_names)
set(rz740_global "")
foreach(name IN LISTS rz740_names)
    string(APPEND rz740_global "    ${name};\n")
endforeach()
set(RZ740_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/generated/RZ740COMMANDLIB.map)
file(CONFIGURE OUTPUT ${RZ740_VERSION_SCRIPT}
     CONTENT "/* The exports that RZ740COMMANDLIB_win32.h declares (generated). */\n{\n  global:\n${rz740_global}  local: *;\n};\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/RZ740COMMANDLIB_win32.h)

# A shared library of the product on Linux: the SONAME lib<name>.so.<major>
# with its links (lib<name>.so.<version> is the file), and exactly the
# header's exports. The simulated library (sim/) is one too.
function(rz740_linux_product_library target)
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                               LINK_DEPENDS ${RZ740_VERSION_SCRIPT})
    target_link_options(${target} PRIVATE -Wl,--version-script=${RZ740_VERSION_SCRIPT})
endfunction()
rz740_linux_product_library(RZ740COMMANDLIB)

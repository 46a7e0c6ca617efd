# Installation: the public header, the product libraries, the client layer
# with its C++ API (RZ740::client), rz740ctl (with rz740ctl-serve) and rz740-emulator, a CMake
# package (find_package(RZ740)), a pkg-config file per library and, on Linux,
# the udev rules. Included at the end of the top-level CMakeLists.txt, when
# every target exists. scripts/package-deb makes the Debian packages from this
# installation (packaging/debian/ says which file goes to which package).
include(CMakePackageConfigHelpers)

# The libraries a host program links or loads, the real ones before the
# simulated one. Each that this build has is installed and exported as
# RZ740::<name>; the first of them is also RZ740::RZ740.
set(RZ740_INSTALLED_LIBRARIES
    RZ740COMMANDLIB_win32
    RZ740COMMANDLIB_win64
    RZ740COMMANDLIB
    RZ740COMMANDLIB_sim)
set(RZ740_INSTALLED_PROGRAMS rz740ctl rz740ctl-serve rz740-emulator)

set(RZ740_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/RZ740)
set(RZ740_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The pkg-config files name the prefix relative to themselves, so that the
# installed tree can be moved (and `cmake --install --prefix` works).
file(RELATIVE_PATH RZ740_PKGCONFIG_TO_PREFIX /prefix/${RZ740_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" RZ740_PKGCONFIG_TO_PREFIX "${RZ740_PKGCONFIG_TO_PREFIX}")

install(FILES ${PROJECT_SOURCE_DIR}/include/RZ740COMMANDLIB_win32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(rz740_libraries "")
foreach(library IN LISTS RZ740_INSTALLED_LIBRARIES)
    if(NOT TARGET ${library})
        continue()
    endif()
    list(APPEND rz740_libraries ${library})
    target_include_directories(${library} INTERFACE
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    if(library STREQUAL "RZ740COMMANDLIB_sim")
        set(RZ740_PC_DESCRIPTION "Simulated RZ740 Temperature Controller library (a virtual controller, no hardware)")
    else()
        set(RZ740_PC_DESCRIPTION "Command library of the RZ740 Temperature Controller")
    endif()
    set(RZ740_PC_LIBRARY ${library})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/package/library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc DESTINATION ${RZ740_PKGCONFIG_DIR})
endforeach()
# The controller's port for the dialout group and the seat's user, and
# ModemManager kept away from it. udev reads lib/udev/rules.d under /usr and
# /usr/local; after an install: udevadm control --reload && udevadm trigger.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/60-rz740.rules DESTINATION lib/udev/rules.d)
endif()
foreach(program IN LISTS RZ740_INSTALLED_PROGRAMS)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# The client layer and its C++ API (RZ740::client), with its headers.
set(rz740_client_targets "")
if(TARGET rz740_client)
    set(rz740_client_targets rz740_client rz740_codes rz740_state_lock)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/client/include/rz740 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

if(rz740_libraries)
    list(GET rz740_libraries 0 RZ740_PRIMARY_LIBRARY)
    install(TARGETS ${rz740_libraries} ${rz740_client_targets} EXPORT RZ740Targets
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(EXPORT RZ740Targets NAMESPACE RZ740:: DESTINATION ${RZ740_PACKAGE_DIR})
    configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/RZ740Config.cmake.in
                                  ${PROJECT_BINARY_DIR}/package/RZ740Config.cmake
                                  INSTALL_DESTINATION ${RZ740_PACKAGE_DIR})
    write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/RZ740ConfigVersion.cmake
                                     COMPATIBILITY SameMajorVersion)
    install(FILES ${PROJECT_BINARY_DIR}/package/RZ740Config.cmake
                  ${PROJECT_BINARY_DIR}/package/RZ740ConfigVersion.cmake
            DESTINATION ${RZ740_PACKAGE_DIR})
endif()

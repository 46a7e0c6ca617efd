# The Windows products: the Win32 platform units and RZ740COMMANDLIB_win32.dll
# (with its import library), and, when cross-compiling, wine as the emulator
# that runs the Windows programs of the test suite.

# The Win32 seams, apart from the DLL's own platform unit.
add_library(rz740_win32_platform STATIC
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_common.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_serial.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_port_devices.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_hid.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_usb.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_text.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_platform.cpp)
# It uses rz740_core's headers but does not link it: whoever links this
# library links rz740_core too (the DLL as a whole archive). The system
# libraries are its own business (still linked into whatever links it).
target_link_libraries(rz740_win32_platform PUBLIC rz740_internal PRIVATE setupapi hid)

# The product. The exports live in rz740_core, a static library: the whole
# archive is linked so that all 77 are in; the .def file fixes the export
# table to exactly those names, undecorated (cdecl).
set(RZ740_DEF_FILE ${PROJECT_SOURCE_DIR}/src/api/RZ740COMMANDLIB_win32.def)
add_library(RZ740COMMANDLIB_win32 SHARED
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_system_platform.cpp
    ${RZ740_DEF_FILE})
target_link_libraries(RZ740COMMANDLIB_win32 PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,rz740_core>" rz740_win32_platform)
set_target_properties(RZ740COMMANDLIB_win32 PROPERTIES
    PREFIX ""
    IMPORT_PREFIX ""
    IMPORT_SUFFIX ".lib"
    LINK_DEPENDS ${RZ740_DEF_FILE})
if(MINGW)
    # No libgcc, libstdc++ or winpthread DLL at run time.
    target_link_options(RZ740COMMANDLIB_win32 PRIVATE -static -static-libgcc -static-libstdc++)
endif()

# A cross-build cannot use the host's GoogleTest libraries: build it from
# Debian's sources, and let every find_package(GTest) of the tree find those
# targets (a package redirect, CMake 3.24 and later).
if(CMAKE_CROSSCOMPILING AND RZ740_BUILD_TESTS AND NOT TARGET GTest::gtest)
    include(${CMAKE_CURRENT_LIST_DIR}/googletest_from_source.cmake)
endif()
if(CMAKE_CROSSCOMPILING AND TARGET gtest)
    if(NOT DEFINED CMAKE_FIND_PACKAGE_REDIRECTS_DIR)
        message(FATAL_ERROR "the cross-build's tests need CMake 3.24 or later")
    endif()
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
         "# GoogleTest is built in this tree (cmake/googletest_from_source.cmake).\nset(GTest_FOUND TRUE)\n")
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config-version.cmake
         "set(PACKAGE_VERSION 1.12.1)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
endif()

# Header-only libraries from Debian (CLI11, nlohmann-json) for a cross-build:
# their headers are copied apart from /usr/include, which must not reach the
# cross compiler, and find_package() finds targets that point there.
function(rz740_cross_header_only package target header_dir)
    if(TARGET ${target} OR NOT EXISTS /usr/include/${header_dir})
        return()
    endif()
    set(staged ${PROJECT_BINARY_DIR}/cross-headers/${package})
    file(COPY /usr/include/${header_dir} DESTINATION ${staged})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${staged})
    string(TOLOWER ${package} lower)
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake
         "# ${target} is defined by cmake/win32_targets.cmake (staged headers).\nset(${package}_FOUND TRUE)\n")
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config-version.cmake
         "set(PACKAGE_VERSION 0)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
endfunction()
if(CMAKE_CROSSCOMPILING AND DEFINED CMAKE_FIND_PACKAGE_REDIRECTS_DIR)
    rz740_cross_header_only(CLI11 CLI11::CLI11 CLI)
    rz740_cross_header_only(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
endif()

# Windows programs of the test suite run under wine, in a prefix of their own
# inside the build tree (tests/win32 holds the Windows-only tests).
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(RZ740_WINE wine)
    if(RZ740_WINE)
        set(RZ740_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${RZ740_WINEPREFIX})
        # Make the prefix now (once), so that no test discovery at build time waits for it.
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init RESULT_VARIABLE rz740_wine_status)
        if(NOT rz740_wine_status EQUAL 0)
            message(WARNING "the wine prefix ${RZ740_WINEPREFIX} could not be made; Windows tests will fail")
        endif()
    endif()
endif()

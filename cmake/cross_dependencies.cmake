# What a cross-build (win32, arm64) needs from the host's Debian packages:
# GoogleTest from its sources, and the header-only CLI11 and nlohmann-json
# staged apart from /usr/include. Included before the parts that use them.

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
         "# ${target} is defined by cmake/cross_dependencies.cmake (staged headers).\nset(${package}_FOUND TRUE)\n")
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config-version.cmake
         "set(PACKAGE_VERSION 0)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
endfunction()
if(CMAKE_CROSSCOMPILING AND DEFINED CMAKE_FIND_PACKAGE_REDIRECTS_DIR)
    rz740_cross_header_only(CLI11 CLI11::CLI11 CLI)
    rz740_cross_header_only(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
endif()

# Boost's headers (Beast and Asio, for rz740ctl serve) for a cross-build to
# another Linux: too large to copy, so a directory of their own holds a link
# to them, and no other header of /usr/include reaches the cross compiler.
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND NOT TARGET Boost::headers AND EXISTS /usr/include/boost/beast.hpp)
    set(staged ${PROJECT_BINARY_DIR}/cross-headers/boost)
    file(MAKE_DIRECTORY ${staged})
    file(CREATE_LINK /usr/include/boost ${staged}/boost SYMBOLIC)
    add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
    set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${staged})
endif()

# rz740-emulator built for this machine (by default build/default, which
# scripts/test builds first): the tests of a cross-build start it as a child,
# since a program of the target cannot be started from there.
set(RZ740_NATIVE_EMULATOR ${PROJECT_SOURCE_DIR}/build/default/emulator/rz740-emulator
    CACHE FILEPATH "rz740-emulator built for this machine, for the cross-build's tests")

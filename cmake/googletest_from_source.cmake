# GoogleTest built from Debian's sources (package googletest, /usr/src/googletest)
# for a cross-build, where the host's prebuilt libraries do not fit. Provides
# the same GTest::gtest, GTest::gmock and GTest::gtest_main targets as find_package(GTest).
set(RZ740_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross-builds")
if(NOT EXISTS ${RZ740_GOOGLETEST_SOURCE}/CMakeLists.txt)
    # No tests then; the top-level CMakeLists.txt says so.
    return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${RZ740_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Third-party code: its warnings are not ours to fail on.
foreach(target gtest gtest_main gmock gmock_main)
    if(TARGET ${target})
        target_compile_options(${target} PRIVATE -w)
    endif()
endforeach()
# Every test program of a Windows build waits at its end for its threads
# that are still starting (tests/win32/thread_start_guard.h).
if(WIN32)
    add_library(rz740_thread_start_guard OBJECT ${PROJECT_SOURCE_DIR}/tests/win32/thread_start_guard.cpp)
    target_link_libraries(rz740_thread_start_guard PRIVATE gtest)
    target_sources(gtest_main INTERFACE $<TARGET_OBJECTS:rz740_thread_start_guard>)
endif()

# How a GoogleTest program of the suite is built and registered with CTest.
#
#   rz740_add_gtest_program(<target> [TEST_PREFIX <prefix>] [DISCOVERY_TIMEOUT <s>]
#                           [EXCLUDE <pattern>...] [QEMU_EXCLUDE <pattern>...])
#
# The program compiles without optimisation: its build time goes into
# GoogleTest's templates (about twice as long at -O2), and its cases run in
# well under a second either way. The code under test, in the libraries it
# links, keeps the build's optimisation.
#
# Each case is a test of its own (EXCLUDE: cases left out, for those that
# another test runs). With RZ740_WHOLE_TEST_PROGRAMS the program also runs
# whole, as the test whole.<target> with the label whole-suite, and its cases
# carry the label per-case, for `ctest -L per-case`. That is the default of a
# cross build, where every program start goes through an emulator (wine,
# qemu-user) that costs more than most cases, and the asan preset's choice,
# where a sanitized start and its leak check at exit do; those presets run the
# whole programs. QEMU_EXCLUDE: cases left out of the whole run under
# qemu-user, which starts no program of the target and does not translate
# every ioctl.
include(GoogleTest)
option(RZ740_WHOLE_TEST_PROGRAMS "Also run each GoogleTest program whole, as one test (label whole-suite)"
       ${CMAKE_CROSSCOMPILING})

function(rz740_add_gtest_program target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;DISCOVERY_TIMEOUT" "EXCLUDE;QEMU_EXCLUDE")
    if(NOT arg_DISCOVERY_TIMEOUT)
        set(arg_DISCOVERY_TIMEOUT 60)
    endif()
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -O0)
    endif()

    set(discover TEST_PREFIX "${arg_TEST_PREFIX}" DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT})
    if(arg_EXCLUDE)
        list(JOIN arg_EXCLUDE ":" excluded)
        list(APPEND discover TEST_FILTER "-${excluded}")
    endif()
    if(RZ740_WHOLE_TEST_PROGRAMS)
        list(APPEND discover PROPERTIES LABELS per-case)
    endif()
    gtest_discover_tests(${target} ${discover})

    if(RZ740_WHOLE_TEST_PROGRAMS)
        set(whole_excluded ${arg_EXCLUDE})
        if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "qemu")
            list(APPEND whole_excluded ${arg_QEMU_EXCLUDE})
        endif()
        set(filter "*")
        if(whole_excluded)
            list(JOIN whole_excluded ":" excluded)
            set(filter "*-${excluded}")
        endif()
        add_test(NAME whole.${target} COMMAND ${target} --gtest_filter=${filter} --gtest_brief=1)
        set_tests_properties(whole.${target} PROPERTIES LABELS whole-suite TIMEOUT 900)
    endif()
endfunction()

# Installs the build tree into a fresh prefix, then builds and runs a host
# program against the installed tree twice: through find_package(RZ740) and
# through pkg-config. Run with cmake -P and:
#   BUILD_DIR  the build tree          WORK_DIR  a scratch directory
#   GENERATOR, C_COMPILER, C_FLAGS, LINKER_FLAGS  as the build tree has them
#   PKG_CONFIG  pkg-config, or empty to leave that part out
#   LIBRARY     the library that pkg-config is asked for
#   PROGRAMS    programs that must be installed (relative to the prefix)
#   TOOL        the installed rz740ctl (relative to the prefix)
cmake_minimum_required(VERSION 3.20)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/RZ740COMMANDLIB_win32.h ${PROGRAMS})
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

# The installed tool finds the installed library.
run("run the installed rz740ctl" ${prefix}/${TOOL} list)

# find_package(RZ740)
set(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer)
run("configure the consumer" ${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/cmake -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("build the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
run("run the consumer" ${WORK_DIR}/cmake/list_controllers)

# pkg-config
if(PKG_CONFIG)
    file(GLOB pc_dirs ${prefix}/*/pkgconfig ${prefix}/*/*/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "${pc_dirs}")
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${LIBRARY} RESULT_VARIABLE status
                    OUTPUT_VARIABLE flags ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "pkg-config ${LIBRARY}: ${error}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags} ${C_FLAGS} ${LINKER_FLAGS}")
    run("build with pkg-config" ${C_COMPILER} ${consumer}/list_controllers.c ${flags}
        -o ${WORK_DIR}/list_controllers_pc)
    string(REGEX MATCH "-L([^ ;]+)" libdir "${flags}")
    set(ENV{LD_LIBRARY_PATH} "${CMAKE_MATCH_1}")
    run("run the pkg-config build" ${WORK_DIR}/list_controllers_pc)
endif()

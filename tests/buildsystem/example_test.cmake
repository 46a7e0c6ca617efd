# Installs the build tree into a fresh prefix, builds examples/ against it as
# a user would (find_package(RZ740), RZ740::client) and runs the example on
# the installed simulated library. Run with cmake -P and:
#   BUILD_DIR  the build tree          WORK_DIR  a scratch directory
#   SOURCE_DIR the source tree         GENERATOR, CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS  as the build tree has them
#   SIM_LIBRARY the simulated library's file, relative to the prefix
cmake_minimum_required(VERSION 3.20)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run("configure the example" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("build the example" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)

# The installed simulated library, with its built-in bench (SIM00001 on COM5).
set(ENV{RZ740_SIM_LIBRARY} ${prefix}/${SIM_LIBRARY})
set(ENV{RZ740_SIM_BENCH} "")
run("run the example" ${WORK_DIR}/build/hold_temperature --sim --target 30 --timeout 60)
if(NOT output MATCHES "SIM00001 on COM5: Quorvane,RZ740,SIM00001" OR NOT output MATCHES "channel 1 holds 30 ")
    message(FATAL_ERROR "the example did not show the controller holding its target:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})

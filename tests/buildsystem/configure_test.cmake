# Configures the source tree in a scratch directory with one package hidden
# from find_package, and checks the outcome and the message. Run with cmake -P and:
#   SOURCE_DIR, WORK_DIR, GENERATOR
#   HIDE      the package that find_package must not find
#   EXPECT    "success" or "failure"
#   MESSAGE   a regular expression the configure output must match
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
                        -DCMAKE_DISABLE_FIND_PACKAGE_${HIDE}=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE ${WORK_DIR})
if(status EQUAL 0)
    set(outcome success)
else()
    set(outcome failure)
endif()
if(NOT outcome STREQUAL EXPECT)
    message(FATAL_ERROR "without ${HIDE} the configure ended in ${outcome}, not ${EXPECT}:\n${out}")
endif()
if(NOT out MATCHES "${MESSAGE}")
    message(FATAL_ERROR "without ${HIDE} the configure did not say \"${MESSAGE}\":\n${out}")
endif()

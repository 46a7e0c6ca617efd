# run(WHAT COMMAND...): runs a step of a build-system test; stops the test
# with the step's output when it fails, and leaves the output in `output`.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}")
    endif()
    message(STATUS "${what}: ok")
    set(output "${out}" PARENT_SCOPE)
endfunction()

# The export names of the public header, and the check of a library's symbol
# table against them; for the build (include()) and for check scripts (-P).

# The functions that the header declares (lines "RZ740_API ... RZ740_CALL Name("), in order.
function(rz740_header_exports header out)
    file(STRINGS ${header} declarations REGEX "^RZ740_API ")
    set(names)
    foreach(line IN LISTS declarations)
        if(line MATCHES "RZ740_CALL[ \t]+([A-Za-z0-9_]+)[ \t]*\\(")
            list(APPEND names ${CMAKE_MATCH_1})
        else()
            message(FATAL_ERROR "cannot read the name in: ${line}")
        endif()
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# Reports each expected name that is not exported and each exported name that
# is not expected; adds the number of problems to the variable failures_var.
function(rz740_compare_exports expected exported failures_var)
    set(failures ${${failures_var}})
    foreach(name IN LISTS expected)
        if(NOT name IN_LIST exported)
            message(SEND_ERROR "missing export: ${name}")
            math(EXPR failures "${failures} + 1")
        endif()
    endforeach()
    foreach(name IN LISTS exported)
        if(NOT name IN_LIST expected)
            message(SEND_ERROR "unexpected export: ${name}")
            math(EXPR failures "${failures} + 1")
        endif()
    endforeach()
    set(${failures_var} ${failures} PARENT_SCOPE)
endfunction()

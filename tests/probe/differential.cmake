# Runs the platform probe natively and under Wine, each in a fresh folder with
# the same environment, and fails unless the two print the same bytes.
if(NOT EXISTS ${NATIVE_PROBE})
    message(FATAL_ERROR "${NATIVE_PROBE} is missing: build the native preset first")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
set(environment KESTROW_PROBE_A=alpha KESTROW_PROBE_B=beta KESTROW_PROBE_EMPTY=)

foreach(side native windows)
    file(MAKE_DIRECTORY ${WORK_DIR}/${side})
    if(side STREQUAL native)
        set(command ${NATIVE_PROBE})
    else()
        set(command ${WINE} ${WINDOWS_PROBE})
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env ${environment} ${command} ${WORK_DIR}/${side}
        OUTPUT_FILE ${WORK_DIR}/${side}.out RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the ${side} probe failed: ${status}")
    endif()
endforeach()

# Windows' C runtime ends printed lines in CR-LF.
execute_process(COMMAND diff --strip-trailing-cr ${WORK_DIR}/native.out ${WORK_DIR}/windows.out
    OUTPUT_VARIABLE difference RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "native (<) and Windows (>) answers differ:\n${difference}")
endif()
file(STRINGS ${WORK_DIR}/native.out answers)
list(LENGTH answers count)
message(STATUS "${count} answers, the same on both platforms")

# Runs the command-line tool (under EMULATOR, when one is given) and checks
# its exit status and output for each command and each kind of misuse.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

function(expect arguments status stdout_pattern stderr_pattern)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    execute_process(COMMAND ${emulator} ${CLI} ${arguments}
        RESULT_VARIABLE actual_status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT actual_status STREQUAL status OR NOT out MATCHES "${stdout_pattern}"
       OR NOT err MATCHES "${stderr_pattern}")
        message(FATAL_ERROR "kestrow ${arguments}: exit ${actual_status} (wanted ${status})\n"
            "stdout: '${out}' (wanted '${stdout_pattern}')\n"
            "stderr: '${err}' (wanted '${stderr_pattern}')")
    endif()
    message(STATUS "kestrow ${arguments}: exit ${actual_status}, stdout '${out}'")
endfunction()

set(usage "usage: kestrow COMMAND")
expect("os-code" 0 "^[0-9]+\r?\n$" "^$")
expect("--help" 0 "${usage}.*os-code" "^$")
expect("" 2 "^$" "^kestrow: no command given\r?\n${usage}")
expect("frobnicate" 2 "^$" "^kestrow: unknown command 'frobnicate'\r?\n${usage}.*os-code")
expect("os-code extra" 2 "^$" "^kestrow: os-code takes no arguments, got 'extra'\r?\n${usage}")

# The Windows build is a 32-bit PE executable for the i386 machine.
if(CLI MATCHES "\\.exe$")
    file(READ ${CLI} dos_header LIMIT 64 HEX)
    string(SUBSTRING "${dos_header}" 0 4 magic)
    string(SUBSTRING "${dos_header}" 120 8 pe_offset_le)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" pe_offset_hex "${pe_offset_le}")
    math(EXPR pe_offset "0x${pe_offset_hex}")
    file(READ ${CLI} pe_header OFFSET ${pe_offset} LIMIT 6 HEX)
    if(NOT magic STREQUAL "4d5a" OR NOT pe_header STREQUAL "504500004c01")
        message(FATAL_ERROR "${CLI} is not a 32-bit PE executable: ${magic} ${pe_header}")
    endif()
endif()

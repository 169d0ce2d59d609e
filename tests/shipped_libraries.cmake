# Lists what each shipped file needs (readelf -d) and fails on the C++
# runtime's shared libraries: the files hold the parts of it that they use.
# The shared library must also stay loaded once loaded (NODELETE), since the
# runtime that it holds never gives back the memory it sets aside at a load.
cmake_minimum_required(VERSION 3.25)
foreach(file IN LISTS LIBRARY PROGRAMS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${READELF} -d ${file}
        OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${READELF} -d ${file} failed: ${status}")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" entries "${dump}")
    if(NOT entries MATCHES "libc\\.so")
        message(FATAL_ERROR "${file} needs no libc: has readelf's format changed?\n${dump}")
    endif()
    if(entries MATCHES "libstdc\\+\\+|libgcc_s")
        message(FATAL_ERROR "${file} needs the C++ runtime: ${entries}")
    endif()
    if(file STREQUAL LIBRARY AND NOT dump MATCHES "\\(FLAGS_1\\)[^\n]*NODELETE")
        message(FATAL_ERROR "${LIBRARY} is not marked to stay loaded (NODELETE)")
    endif()
endforeach()

# Installs the build into a scratch prefix, then configures, builds and runs
# an example application that finds it with find_package(Kestrow), and builds
# its C host with pkg-config's flags from the install, moved elsewhere.
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${status}):\n${output}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
# The tool's manual page and bash completion are where man and bash look.
if(NOT WIN32)
    foreach(file share/man/man1/kestrow.1 share/bash-completion/completions/kestrow)
        if(NOT EXISTS ${WORK_DIR}/prefix/${file})
            message(FATAL_ERROR "the install has no ${file}")
        endif()
    endforeach()
endif()
run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    # Only the prefix given, with the build's own compiler and build tool:
    # neither the user's package registry nor the folders of PATH.
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_C_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
# The C++ host and the C host (which finds the shared library in the prefix)
# answer alike.
foreach(example os_code os_code_c)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${WORK_DIR}/prefix/lib
        ${WORK_DIR}/build/${example} RESULT_VARIABLE status OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT output MATCHES "^operating-system code: [0-9]+\n$")
        message(FATAL_ERROR "unexpected output of ${example} (${status}): '${output}'")
    endif()
    message(STATUS "${example} printed: ${output}")
endforeach()

# The C host from pkg-config's flags alone, against the install moved to a
# folder of another name.
file(RENAME ${WORK_DIR}/prefix ${WORK_DIR}/moved)
file(GLOB_RECURSE pc_file ${WORK_DIR}/moved/*/kestrow.pc)
if(NOT pc_file)
    message(FATAL_ERROR "the install has no kestrow.pc")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs kestrow)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(c_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
run(${C_COMPILER} ${c_flags} ${EXAMPLE_DIR}/main.c ${flags} -o ${WORK_DIR}/os_code_pkg_config)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${WORK_DIR}/moved/lib
    ${WORK_DIR}/os_code_pkg_config RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "^operating-system code: [0-9]+\n$")
    message(FATAL_ERROR "unexpected output of the pkg-config host (${status}): '${output}'")
endif()
message(STATUS "the C host built with pkg-config's flags (${flags}) printed: ${output}")

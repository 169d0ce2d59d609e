# Runs the command-line tool (under EMULATOR, when one is given) and checks
# its exit status and output for each command and each kind of misuse.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

# expect(ARGUMENTS STATUS STDOUT STDERR [VAR=VALUE...]): runs the tool with the
# environment variables given and checks its exit status and both outputs
# against the patterns; the output is left in `out`.
function(expect arguments status stdout_pattern stderr_pattern)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${emulator} ${CLI} ${arguments}
        RESULT_VARIABLE actual_status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT actual_status STREQUAL status OR NOT out MATCHES "${stdout_pattern}"
       OR NOT err MATCHES "${stderr_pattern}")
        message(FATAL_ERROR "kestrow ${arguments}: exit ${actual_status} (wanted ${status})\n"
            "stdout: '${out}' (wanted '${stdout_pattern}')\n"
            "stderr: '${err}' (wanted '${stderr_pattern}')")
    endif()
    string(LENGTH "${out}" length)
    message(STATUS "kestrow ${arguments}: exit ${actual_status}, ${length} characters out")
    set(out "${out}" PARENT_SCOPE)
endfunction()

# expect_list(STATUS STDOUT STDERR ARGUMENT...): the same for arguments given
# one by one, which may hold blanks and control characters.
function(expect_list status stdout_pattern stderr_pattern)
    execute_process(COMMAND ${emulator} ${CLI} ${ARGN}
        RESULT_VARIABLE actual_status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT actual_status STREQUAL status OR NOT out MATCHES "${stdout_pattern}"
       OR NOT err MATCHES "${stderr_pattern}")
        message(FATAL_ERROR "kestrow ${ARGN}: exit ${actual_status} (wanted ${status})\n"
            "stdout: '${out}' (wanted '${stdout_pattern}')\n"
            "stderr: '${err}' (wanted '${stderr_pattern}')")
    endif()
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

set(usage "usage: kestrow COMMAND")
expect("os-code" 0 "^[0-9]+\r?\n$" "^$")
expect("--version" 0 "^kestrow [0-9]+\\.[0-9]+\\.[0-9]+\r?\n$" "^$")
# Each command's help, on standard output.
expect("registration --help" 0
    "^usage: kestrow registration \\[--country NAME\\] \\[--app-id ID\\]\r?\n.*--app-id ID " "^$")
expect("transfer start --help" 0
    "^usage: kestrow transfer start URL LOCAL PROGRAM NAME \\[PARAM\\]\r?\n" "^$")
# A wrong command of two words is named whole, with the full usage.
expect("transfer bogus" 2 "^$"
    "^kestrow: unknown command 'transfer bogus'\r?\n${usage}.*transfer start URL LOCAL PROGRAM NAME")
# The first word alone, or with --help, tells of the commands that it begins.
expect("transfer" 2 "^$"
    "^kestrow: transfer needs a command\r?\nusage: kestrow transfer COMMAND .*transfer wait NAME\\|ID")
expect("transfer --help" 0 "^usage: kestrow transfer COMMAND .*transfer start URL" "^$")
expect("transfer start" 2 "^$"
    "^kestrow: transfer start: needs URL, LOCAL, PROGRAM and NAME\r?\nusage: kestrow transfer start ")
# Values as --option=value, as --option value, and strict whole numbers.
expect("registration --country=Switzerland --app-id 0" 0 "tele_country_access_cd=\"41\"" "^$")
foreach(id " 310" "+312" "310x" "0x136" "2147483648" "")
    string(REGEX REPLACE "[+]" "[+]" shown "${id}")
    expect_list(2 "^$"
        "^kestrow: registration: --app-id takes a whole number of 32 bits, got '${shown}'\r?\nusage: "
        registration "--app-id=${id}")
endforeach()
expect("registration --app-id=-2147483648" 0 "^<\\?xml " "^$")
expect("os-code --json" 2 "^$" "^kestrow: os-code: unknown option '--json'\r?\n")
# What a message repeats of an argument is on its line, with nothing that a
# terminal acts on: control characters and backslashes are escaped.
string(ASCII 27 escape)
expect_list(2 "^$" "^kestrow: unknown command 'foo\\\\nbar\\\\x1b\\[31m\\\\\\\\'\r?\nusage: "
    "foo\nbar${escape}[31m\\")
if(NOT emulator)
    # A standard output that cannot be written fails the command, as a full
    # disk does.
    execute_process(COMMAND ${CLI} os-code OUTPUT_FILE /dev/full RESULT_VARIABLE status
        ERROR_VARIABLE err)
    if(NOT status EQUAL 1 OR NOT err MATCHES "^kestrow: standard output cannot be written")
        message(FATAL_ERROR "kestrow os-code > /dev/full: exit ${status}, '${err}'")
    endif()
endif()
expect("--help" 0 "${usage}.*os-code" "^$")
expect("" 2 "^$" "^kestrow: no command given\r?\n${usage}")
expect("frobnicate" 2 "^$" "^kestrow: unknown command 'frobnicate'\r?\n${usage}.*os-code")
expect("transfer wait a b" 2 "^$"
    "^kestrow: transfer wait: takes at most 1 argument, got 'b' after them\r?\n")
expect("os-code extra" 2 "^$" "^kestrow: os-code: takes no arguments, got 'extra'\r?\nusage: kestrow os-code\r?\n$")
expect("country-code" 0 "^[A-Z]*\r?\n$" "^$")
if(NOT emulator)
    expect("country-code" 0 "^CH\n$" "^$" LANG=de_CH.UTF-8 LC_ALL= LC_MESSAGES=)
endif()

# The administrator check. On Linux root holds the Administrators group at
# the High label and any other user does not; under Wine the answer is the
# token's, which the security suite compares with the platform's own report.
expect("is-admin" 0 "^(true|false)\r?\n$" "^$")
expect("is-admin now" 2 "^$" "^kestrow: is-admin: takes no arguments, got 'now'\r?\nusage: kestrow is-admin\r?\n$")
if(NOT emulator)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    find_program(setpriv setpriv)
    if(uid STREQUAL "0")
        expect("is-admin" 0 "^true\n$" "^$")
        # As nobody, without groups, where nobody may run the tool (the
        # build folder may lie under a folder that only root can enter).
        set(as_nobody ${setpriv} --reuid=65534 --regid=65534 --clear-groups)
        if(setpriv)
            execute_process(COMMAND ${as_nobody} ${CLI} os-code RESULT_VARIABLE nobody_status
                OUTPUT_QUIET ERROR_QUIET)
        endif()
        if(setpriv AND nobody_status EQUAL 0)
            set(emulator ${as_nobody})
            expect("is-admin" 0 "^false\n$" "^$")
            set(emulator "")
        else()
            message(STATUS "is-admin as another user: skipped, setpriv is missing or nobody "
                "may not run ${CLI}")
        endif()
    else()
        expect("is-admin" 0 "^false\n$" "^$")
    endif()
    # Root of a user namespace of one's own has no rights over the machine.
    find_program(unshare unshare)
    if(unshare)
        execute_process(COMMAND ${unshare} -r true RESULT_VARIABLE refused OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(unshare AND refused EQUAL 0)
        set(emulator ${unshare} -r)
        expect("is-admin" 0 "^false\n$" "^$")
        set(emulator "")
    else()
        message(STATUS "is-admin in a user namespace: skipped, unshare -r is missing or refused")
    endif()
endif()

# The country list: the table's header line, its rows, then the document,
# which an XML parser accepts.
expect("countries" 0 "^Geo Id\\|GEO_ISO2\\|.*\r?\n<CListRoot><DefCntr>.*</CListRoot>\r?\n$" "^$")
string(REGEX MATCH "<CListRoot>[^\r\n]*" document "${out}")
file(WRITE ${WORK_DIR}/countries.xml "${document}")
execute_process(COMMAND xmllint --noout ${WORK_DIR}/countries.xml RESULT_VARIABLE malformed
    ERROR_VARIABLE complaint)
if(malformed)
    message(FATAL_ERROR "the country list is not well-formed XML:\n${complaint}")
endif()

# A shortcut, read back by lnkinfo; on Linux a desktop entry too, which
# desktop-file-validate accepts.
set(link ${WORK_DIR}/cli-shortcut.lnk)
file(REMOVE ${link})
execute_process(COMMAND ${emulator} ${CLI} shortcut "C:\\Apps\\demo.exe" ${link}
        --description "A demo" --workdir "C:\\Apps" --icon "C:\\Apps\\demo.ico"
        --args "--start \"two words\""
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "kestrow shortcut: exit ${status}, '${out}', '${err}'")
endif()
execute_process(COMMAND lnkinfo ${link} OUTPUT_VARIABLE info RESULT_VARIABLE status)
foreach(field "Local path\t+: C:\\\\Apps\\\\demo\\.exe" "Description\t+: A demo"
        "Working directory\t+: C:\\\\Apps" "Command line arguments\t+: --start \"two words\""
        "Icon location\t+: C:\\\\Apps\\\\demo\\.ico" "Icon index\t+: 0")
    if(NOT info MATCHES "\n\t${field}\n")
        message(FATAL_ERROR "kestrow shortcut: lnkinfo (${status}) does not show '${field}':\n${info}")
    endif()
endforeach()
message(STATUS "kestrow shortcut: lnkinfo reads the fields given")
expect("shortcut C:/demo.exe ${WORK_DIR}/no-such-folder/x.lnk" 1 "^$"
    "^kestrow: shortcut: no link was saved at '.*x.lnk' \\(its folder must exist, and you must be able to write it\\)\r?\n$")
expect("shortcut demo.exe" 2 "^$" "^kestrow: shortcut: needs LINK\r?\nusage: kestrow shortcut TARGET LINK ")
expect("shortcut a b --icon" 2 "^$" "^kestrow: shortcut: --icon needs a value \\(PATH\\)\r?\nusage: kestrow shortcut ")
expect("shortcut a b --frob x" 2 "^$" "^kestrow: shortcut: unknown option '--frob'\r?\nusage: kestrow shortcut ")
if(NOT emulator)
    set(entry ${WORK_DIR}/cli-shortcut.desktop)
    expect("shortcut /usr/bin/env ${entry} --args printenv --description Environment" 0 "^$" "^$")
    execute_process(COMMAND desktop-file-validate ${entry} RESULT_VARIABLE invalid
        OUTPUT_VARIABLE complaint ERROR_VARIABLE complaint)
    file(READ ${entry} text)
    if(invalid OR NOT complaint STREQUAL "" OR NOT text MATCHES "\nExec=/usr/bin/env printenv\n")
        message(FATAL_ERROR "kestrow shortcut made a desktop entry that is not valid:\n${complaint}${text}")
    endif()
endif()

# A save that fails is told from the file that was there before it: a
# description longer than the format holds leaves the earlier link. (A
# Windows command line holds no argument that long.)
if(NOT emulator)
    set(saved ${WORK_DIR}/saved-again.lnk)
    file(REMOVE ${saved})
    expect_list(0 "^$" "^$" shortcut "C:\\Apps\\demo.exe" ${saved} --description first)
    string(REPEAT "x" 70000 too_long)
    expect_list(1 "^$"
        "^kestrow: shortcut: no link was saved at '.*saved-again.lnk' \\(the file there is the one that was there before\\)\r?\n$"
        shortcut "C:\\Apps\\demo.exe" ${saved} "--description=${too_long}")
    expect_list(0 "^$" "^$" shortcut "C:\\Apps\\demo.exe" ${saved} --description second)
endif()
# Every name reaches the library whole: under Windows the tool takes its
# arguments in UTF-16, on Linux in the locale's code set, in which the file
# is then named (a locale of ISO-8859-1 of the test's own, where localedef can
# make one).
if(emulator)
    set(omega "${WORK_DIR}/Ωmega.lnk")
    file(REMOVE ${omega})
    expect_list(0 "^$" "^$" shortcut "C:\\Apps\\demo.exe" ${omega})
    if(NOT EXISTS ${omega})
        message(FATAL_ERROR "kestrow shortcut made no link named ${omega}")
    endif()
else()
    find_program(localedef localedef)
    set(locales ${WORK_DIR}/locales)
    file(MAKE_DIRECTORY ${locales})
    if(localedef)
        execute_process(COMMAND ${localedef} -i en_US -f ISO-8859-1 ${locales}/en_US.ISO-8859-1
            RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(localedef AND made EQUAL 0)
        file(WRITE ${WORK_DIR}/latin1-name.sh
            "name=\"$1/caf$(printf '\\351').lnk\"; rm -f \"$name\"; \"$2\" shortcut /usr/bin/env \"$name\" && test -f \"$name\"")
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LOCPATH=${locales} LC_ALL=en_US.ISO-8859-1
                sh ${WORK_DIR}/latin1-name.sh ${WORK_DIR} ${CLI}
            RESULT_VARIABLE status ERROR_VARIABLE err)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "kestrow shortcut in ISO-8859-1 made no link caf\\351.lnk (${status}): ${err}")
        endif()
        message(STATUS "kestrow shortcut takes a name in ISO-8859-1 as the locale spells it")
    else()
        message(STATUS "a name in ISO-8859-1: skipped, localedef cannot make the locale")
    endif()
endif()

# A Windows build's tool is a PE executable for the build's machine.
if(PE_MACHINE)
    include(${CMAKE_CURRENT_LIST_DIR}/pe_header.cmake)
    expect_pe_header(${CLI} ${PE_MACHINE})
endif()

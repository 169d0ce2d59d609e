# expect_pe_header(FILE MACHINE): fails unless FILE is a PE image for the
# machine MACHINE (14c, i386: a 32-bit PE32 image; 8664, x86-64: a 64-bit
# PE32+ one), as its headers say.
function(expect_pe_header file machine)
    if(machine STREQUAL "14c")
        set(format "PE32 for i386")
        set(wanted_magic 10b)
    elseif(machine STREQUAL "8664")
        set(format "PE32+ for x86-64")
        set(wanted_magic 20b)
    else()
        message(FATAL_ERROR "no PE format known for the machine ${machine}")
    endif()
    # The DOS header's e_lfanew (at 0x3c) gives the place of the PE signature,
    # which the file header's machine follows; the optional header's magic
    # comes after the 20 bytes of the file header.
    file(READ ${file} dos_header LIMIT 64 HEX)
    string(SUBSTRING "${dos_header}" 0 4 dos_magic)
    string(SUBSTRING "${dos_header}" 120 8 pe_offset_le)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" pe_offset_hex "${pe_offset_le}")
    math(EXPR pe_offset "0x${pe_offset_hex}")
    file(READ ${file} pe_header OFFSET ${pe_offset} LIMIT 26 HEX)
    string(SUBSTRING "${pe_header}" 0 8 signature)
    string(SUBSTRING "${pe_header}" 8 4 machine_le)
    string(SUBSTRING "${pe_header}" 48 4 magic_le)
    string(REGEX REPLACE "(..)(..)" "\\2\\1" actual_machine "${machine_le}")
    string(REGEX REPLACE "(..)(..)" "\\2\\1" actual_magic "${magic_le}")
    math(EXPR actual_machine "0x${actual_machine}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR actual_magic "0x${actual_magic}" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT dos_magic STREQUAL "4d5a" OR NOT signature STREQUAL "50450000"
       OR NOT actual_machine STREQUAL "0x${machine}" OR NOT actual_magic STREQUAL "0x${wanted_magic}")
        message(FATAL_ERROR "${file} is not ${format}: DOS magic ${dos_magic}, "
            "signature ${signature}, machine ${actual_machine}, optional header magic ${actual_magic}")
    endif()
    message(STATUS "${file} is ${format}")
endfunction()

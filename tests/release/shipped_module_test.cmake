# Checks the module file the tests load (MODULE, the build's own vorlanx.sem):
#  - it holds no debug sections but a debug link, and the file it links to, vorlanx.sem.debug
#    beside it, turns the address of an export back into the function's name and source file;
#  - the install copies exactly this file;
#  - on Windows: it imports only KERNEL32.dll and msvcrt.dll, and neither its PE header nor its
#    export table holds a time stamp.
#   -DMODULE= -DBUILD_DIR= -DINSTALL_DIR= -DWINDOWS=0|1 -DOBJDUMP= -DADDR2LINE=
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_tool.cmake)

# Sections
run_tool(sections ${OBJDUMP} -h ${MODULE})
if(sections MATCHES "[ \t](\\.debug_[a-z_]+)")
  message(FATAL_ERROR "${MODULE} still holds debug section ${CMAKE_MATCH_1}:\n${sections}")
endif()
if(NOT sections MATCHES "\\.gnu_debuglink")
  message(FATAL_ERROR "${MODULE} has no debug link:\n${sections}")
endif()
if(NOT EXISTS ${MODULE}.debug)
  message(FATAL_ERROR "the debug information ${MODULE}.debug is missing")
endif()
run_tool(debug_sections ${OBJDUMP} -h ${MODULE}.debug)
if(NOT debug_sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "${MODULE}.debug holds no .debug_info:\n${debug_sections}")
endif()

# The address of the export makeModule, as a crash report would give it.
if(WINDOWS)
  run_tool(headers ${OBJDUMP} -p ${MODULE})
  if(NOT headers MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "no image base in:\n${headers}")
  endif()
  set(base ${CMAKE_MATCH_1})
  # Export table: "[   1] +base[   2] 52c0 Export RVA"; the name pointer table lists the names in
  # the same order.
  string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" rvas "${headers}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] (getModuleProperties|makeModule)\n" names "${headers}")
  list(FIND names "[   1] makeModule\n" position)
  if(position LESS 0)
    message(FATAL_ERROR "makeModule is not the second export:\n${headers}")
  endif()
  list(GET rvas 1 rva)
  string(REGEX REPLACE ".* ([0-9a-fA-F]+) Export RVA" "\\1" rva "${rva}")
  math(EXPR address "0x${base} + 0x${rva}" OUTPUT_FORMAT HEXADECIMAL)

  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  if(NOT imports STREQUAL "DLL Name: KERNEL32.dll;DLL Name: msvcrt.dll")
    message(FATAL_ERROR "${MODULE} imports ${imports}; it must import only KERNEL32.dll and msvcrt.dll")
  endif()

  # The PE header's TimeDateStamp: 4 bytes, 8 bytes after the "PE\0\0" that the word at 0x3c
  # points to.
  file(READ ${MODULE} word HEX OFFSET 60 LIMIT 4)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" word "${word}")
  math(EXPR stamp_offset "0x${word} + 8")
  file(READ ${MODULE} stamp HEX OFFSET ${stamp_offset} LIMIT 4)
  if(NOT stamp STREQUAL "00000000")
    message(FATAL_ERROR "the PE header of ${MODULE} holds the time stamp 0x${stamp}")
  endif()
  if(NOT headers MATCHES "Time/Date stamp[ \t]+0\n")
    message(FATAL_ERROR "the export table of ${MODULE} holds a time stamp:\n${headers}")
  endif()
else()
  run_tool(symbols ${OBJDUMP} -T ${MODULE})
  if(NOT symbols MATCHES "(^|\n)([0-9a-f]+) g +DF \\.text\t[0-9a-f]+ +(Base +)?makeModule")
    message(FATAL_ERROR "makeModule is not an exported function:\n${symbols}")
  endif()
  set(address 0x${CMAKE_MATCH_2})
endif()

run_tool(resolved ${ADDR2LINE} -f -e ${MODULE} ${address})
if(NOT resolved MATCHES "makeModule\n[^\n]*src/entry/exports\\.cpp:[0-9]+")
  message(FATAL_ERROR "address ${address} of makeModule in ${MODULE} resolves to:\n${resolved}")
endif()

# The install ships this very file.
file(REMOVE_RECURSE ${INSTALL_DIR})
run_tool(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${INSTALL_DIR})
get_filename_component(name ${MODULE} NAME)
file(SHA256 ${MODULE} tested)
file(SHA256 ${INSTALL_DIR}/${name} installed)
if(NOT tested STREQUAL installed)
  message(FATAL_ERROR "the install changed the module: ${MODULE} is ${tested}, the installed copy ${installed}")
endif()
message(STATUS "${MODULE}: stripped, debug link resolves ${address} to makeModule, installed unchanged (${tested})")

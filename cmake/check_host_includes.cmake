cmake_minimum_required(VERSION 3.25)
# Run with cmake -P: fails when a host source includes anything of the module beyond the ABI
# headers. The ABI include root already keeps a plain include of a framework header from
# compiling; this catches the roads around it (a path through src/, a header of the module's own
# folders). Host sources include "vxhost/...", headers of their own folder, and the ABI headers.
#   ROOT: the source tree; DIRS: folders to scan, relative to ROOT (;-separated);
#   ABI_HEADERS: the ABI headers (;-separated); EXCEPT: files built on the framework on purpose.
string(REPLACE "," ";" dirs "${DIRS}")
string(REPLACE "," ";" abi "${ABI_HEADERS}")
string(REPLACE "," ";" except "${EXCEPT}")
set(faults "")
foreach(dir IN LISTS dirs)
  file(GLOB_RECURSE sources "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${ROOT}" "${source}")
    if(relative IN_LIST except)
      continue()
    endif()
    get_filename_component(folder "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(included MATCHES "^vxhost/" OR included IN_LIST abi OR EXISTS "${folder}/${included}")
        continue()
      endif()
      string(APPEND faults "\n  ${relative}: #include \"${included}\"")
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "host code includes module headers beyond the ABI:${faults}")
endif()

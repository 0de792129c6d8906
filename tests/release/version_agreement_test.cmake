# The project version (VERSION) is the one the module's about text, `vxhost --version` and the
# release archive's name show.
#   -DVERSION= -DTOOL= [-DEMULATOR=] -DMODULE= -DRELEASE=scripts/release -DBUILD_DIR=
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_tool.cmake)

if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "the project version \"${VERSION}\" is not of the form MAJOR.MINOR.PATCH")
endif()

run_tool(tool_version ${EMULATOR} ${TOOL} --version)
if(NOT tool_version STREQUAL "vxhost ${VERSION}\n")
  message(FATAL_ERROR "vxhost --version says \"${tool_version}\", not \"vxhost ${VERSION}\"")
endif()

# The about text as the module file hands it to a host: its first line.
run_tool(info ${EMULATOR} ${TOOL} info ${MODULE})
if(NOT info MATCHES "\nAbout +([^\n]*)\n")
  message(FATAL_ERROR "vxhost info shows no about text:\n${info}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "Vorlanx - v${VERSION}")
  message(FATAL_ERROR "the about text begins \"${CMAKE_MATCH_1}\", not \"Vorlanx - v${VERSION}\"")
endif()

run_tool(archive bash ${RELEASE} --archive-name ${BUILD_DIR})
if(NOT archive STREQUAL "vorlanx-${VERSION}-win32.zip\n")
  message(FATAL_ERROR "the release archive would be \"${archive}\", not \"vorlanx-${VERSION}-win32.zip\"")
endif()
message(STATUS "version ${VERSION}: about text, vxhost --version and vorlanx-${VERSION}-win32.zip agree")

# run_tool(OUTPUT COMMAND...): runs COMMAND, fails the test with its output unless it exits with 0,
# and sets OUTPUT to its standard output (line ends as on Linux, also from Windows programs).
function(run_tool output)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}${err}")
  endif()
  string(REPLACE "\r\n" "\n" out "${out}")
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# One run of a real program checked against what it must print and write:
# the check every end-to-end test with a golden file shares.
#
# Included by the build, this file defines
#   av_add_golden_run(<name> ARGS ... [PROGRAM p] [WORKDIR d] [STATUS n]
#     [QUIET | STDERR text] [STDOUT_GOLDEN file] [OUTPUT path [GOLDEN file | KEEP text]])
# PROGRAM defaults to avdirector, WORKDIR to the source folder, STATUS to 0.
# Run with cmake -P, it is the check of one run:
#   -DPROGRAM=... -DARGS=a|b|... -DWORKDIR=dir -DSTATUS=n
#   [-DQUIET=1: stderr is empty] [-DSTDERR=text: stderr is exactly text
#   followed by a line feed] [-DSTDOUT_GOLDEN=file: stdout is exactly the
#   file's text] [-DOUTPUT=path: removed before the run; after it a run with
#   status 0 has written it, byte for byte GOLDEN when given, and a failed
#   run has written nothing] [-DKEEP=text: OUTPUT holds text before the run
#   and must hold it unchanged after]

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" ARGS "${ARGS}")
  if(DEFINED KEEP)
    file(WRITE ${OUTPUT} "${KEEP}")
  elseif(DEFINED OUTPUT)
    file(REMOVE ${OUTPUT})
  endif()
  execute_process(COMMAND ${PROGRAM} ${ARGS} WORKING_DIRECTORY ${WORKDIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(report "\nargs: ${ARGS}\nstdout:\n${out}\nstderr:\n${err}")
  if(NOT status STREQUAL "${STATUS}")
    message(FATAL_ERROR "status ${status}, expected ${STATUS}${report}")
  endif()
  if(QUIET AND NOT err STREQUAL "")
    message(FATAL_ERROR "the run wrote to stderr${report}")
  endif()
  if(DEFINED STDERR AND NOT err STREQUAL "${STDERR}\n")
    message(FATAL_ERROR "stderr differs from:\n${STDERR}${report}")
  endif()
  if(DEFINED STDOUT_GOLDEN)
    file(READ ${STDOUT_GOLDEN} golden)
    if(NOT out STREQUAL golden)
      message(FATAL_ERROR "stdout differs from ${STDOUT_GOLDEN}${report}")
    endif()
  endif()
  if(DEFINED KEEP)
    file(READ ${OUTPUT} now)
    if(NOT now STREQUAL "${KEEP}")
      message(FATAL_ERROR "the existing output file was changed:\n${now}")
    endif()
  elseif(DEFINED OUTPUT AND NOT status STREQUAL "0")
    if(EXISTS ${OUTPUT})
      message(FATAL_ERROR "a failed run wrote ${OUTPUT}")
    endif()
  elseif(DEFINED OUTPUT)
    if(NOT EXISTS ${OUTPUT})
      message(FATAL_ERROR "the run wrote no ${OUTPUT}${report}")
    endif()
    if(DEFINED GOLDEN)
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${GOLDEN}
        RESULT_VARIABLE differs)
      if(differs)
        file(READ ${OUTPUT} now)
        message(FATAL_ERROR "${OUTPUT} differs from ${GOLDEN}:\n${now}")
      endif()
    endif()
  endif()
  return()
endif()

include_guard(GLOBAL)

function(av_add_golden_run name)
  cmake_parse_arguments(PARSE_ARGV 1 T "QUIET"
    "PROGRAM;WORKDIR;STATUS;STDERR;STDOUT_GOLDEN;OUTPUT;GOLDEN;KEEP" "ARGS")
  if(NOT DEFINED T_PROGRAM)
    set(T_PROGRAM $<TARGET_FILE:avdirector>)
  endif()
  if(NOT DEFINED T_WORKDIR)
    set(T_WORKDIR ${PROJECT_SOURCE_DIR})
  endif()
  if(NOT DEFINED T_STATUS)
    set(T_STATUS 0)
  endif()
  # The arguments travel as one text; "|" stands for the list separator.
  string(REPLACE ";" "|" args "${T_ARGS}")
  set(defs -DPROGRAM=${T_PROGRAM} "-DARGS=${args}" -DWORKDIR=${T_WORKDIR} -DSTATUS=${T_STATUS})
  if(T_QUIET)
    list(APPEND defs -DQUIET=1)
  endif()
  foreach(v STDERR STDOUT_GOLDEN OUTPUT GOLDEN KEEP)
    if(DEFINED T_${v})
      list(APPEND defs "-D${v}=${T_${v}}")
    endif()
  endforeach()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} ${defs} -P ${PROJECT_SOURCE_DIR}/tests/golden_run.cmake)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}"
    TIMEOUT 600)
endfunction()

# One run of a real program checked against what it must print and write:
# the check every end-to-end test with a golden file shares.
#
# Included by the build, this file defines
#   av_add_golden_run(<name> ARGS ... [PROGRAM p] [WORKDIR d] [STATUS n]
#     [SILENT | STDOUT text | STDOUT_GOLDEN file | USAGE]
#     [QUIET | STDERR text | STDERR_REGEX re]
#     [OUTPUT path [GOLDEN file | OUTPUT_REGEX re | KEEP text]])
# PROGRAM defaults to avdirector, WORKDIR to the source folder, STATUS to 0;
# the folder of OUTPUT is made at configure time.
# Run with cmake -P, it is the check of one run:
#   -DPROGRAM=... -DARGS=a|b|... -DWORKDIR=dir -DSTATUS=n
#   [-DSILENT=1: stdout is empty] [-DSTDOUT=text: stdout is exactly text]
#   [-DSTDOUT_GOLDEN=file: stdout is exactly the file's text]
#   [-DUSAGE=1: stdout is exactly avdirector's usage text naming PROGRAM]
#   [-DQUIET=1: stderr is empty] [-DSTDERR=text: stderr is exactly text
#   followed by a line feed] [-DSTDERR_REGEX=re: stderr matches re]
#   [-DOUTPUT=path: removed before the run; after it a run with status 0 has
#   written it, byte for byte GOLDEN or matching OUTPUT_REGEX when given, and
#   a failed run has written nothing] [-DKEEP=text: OUTPUT holds text before
#   the run and must hold it unchanged after]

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
  if(USAGE)
    set(STDOUT "Usage: ${PROGRAM} [-input input.xml] [-output output.xml]\n\nAvailable options:\n-prolog file                consult prolog source\n-update_sources directory\n-built_in number            use built in prolog source\n-length duration\n")
  endif()
  if(SILENT)
    set(STDOUT "")
  endif()
  if(DEFINED STDOUT_GOLDEN)
    file(READ ${STDOUT_GOLDEN} STDOUT)
  endif()
  if(DEFINED STDOUT AND NOT out STREQUAL "${STDOUT}")
    message(FATAL_ERROR "stdout differs from:\n${STDOUT}${report}")
  endif()
  if(QUIET AND NOT err STREQUAL "")
    message(FATAL_ERROR "the run wrote to stderr${report}")
  endif()
  if(DEFINED STDERR AND NOT err STREQUAL "${STDERR}\n")
    message(FATAL_ERROR "stderr differs from:\n${STDERR}${report}")
  endif()
  if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
    message(FATAL_ERROR "stderr does not match ${STDERR_REGEX}${report}")
  endif()
  if(DEFINED OUTPUT AND EXISTS ${OUTPUT})
    file(READ ${OUTPUT} now)
  endif()
  if(DEFINED KEEP)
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
        message(FATAL_ERROR "${OUTPUT} differs from ${GOLDEN}:\n${now}")
      endif()
    endif()
    if(DEFINED OUTPUT_REGEX AND NOT now MATCHES "${OUTPUT_REGEX}")
      message(FATAL_ERROR "${OUTPUT} does not match ${OUTPUT_REGEX}:\n${now}${report}")
    endif()
  endif()
  return()
endif()

include_guard(GLOBAL)

function(av_add_golden_run name)
  cmake_parse_arguments(PARSE_ARGV 1 T "SILENT;USAGE;QUIET"
    "PROGRAM;WORKDIR;STATUS;STDOUT;STDOUT_GOLDEN;STDERR;STDERR_REGEX;OUTPUT;GOLDEN;OUTPUT_REGEX;KEEP"
    "ARGS")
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
  foreach(flag SILENT USAGE QUIET)
    if(T_${flag})
      list(APPEND defs -D${flag}=1)
    endif()
  endforeach()
  if(DEFINED T_OUTPUT)
    get_filename_component(folder ${T_OUTPUT} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
  endif()
  foreach(v STDOUT STDOUT_GOLDEN STDERR STDERR_REGEX OUTPUT GOLDEN OUTPUT_REGEX KEEP)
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

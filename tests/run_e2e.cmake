# End-to-end tests of a complete run: the real program, a rule file of the
# tests' own (tests/fixtures/run/rules.pl), AVEvents inputs, and the output
# compared with golden files.
#
# Included by the build, this file adds the tests; run with cmake -P, it is
# the check of one run:
#   -DPROGRAM=... -DARGS=a|b|... -DSTATUS=n [-DSTDERR=text] [-DOUTPUT=path]
#   [-DGOLDEN=path] [-DKEEP=text: OUTPUT holds this text before the run and
#   must hold it unchanged after]

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" ARGS "${ARGS}")
  if(DEFINED KEEP)
    file(WRITE ${OUTPUT} "${KEEP}")
  elseif(DEFINED OUTPUT)
    file(REMOVE ${OUTPUT})
  endif()
  execute_process(COMMAND ${PROGRAM} ${ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "${STATUS}")
    message(FATAL_ERROR "status ${status}, expected ${STATUS}\nstdout: ${out}\nstderr: ${err}")
  endif()
  if(DEFINED STDERR AND NOT err STREQUAL "${STDERR}\n")
    message(FATAL_ERROR "stderr:\n${err}\nexpected:\n${STDERR}")
  endif()
  if(DEFINED KEEP)
    file(READ ${OUTPUT} now)
    if(NOT now STREQUAL "${KEEP}")
      message(FATAL_ERROR "the existing output file was changed:\n${now}")
    endif()
  elseif(DEFINED GOLDEN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${GOLDEN}
      RESULT_VARIABLE differs)
    if(differs)
      file(READ ${OUTPUT} now)
      message(FATAL_ERROR "${OUTPUT} differs from ${GOLDEN}:\n${now}")
    endif()
  elseif(DEFINED OUTPUT AND EXISTS ${OUTPUT})
    message(FATAL_ERROR "a failed run wrote ${OUTPUT}")
  endif()
  return()
endif()

set(av_run_fixtures ${CMAKE_SOURCE_DIR}/tests/fixtures/run)
set(av_run_out ${CMAKE_BINARY_DIR}/run_e2e)
file(MAKE_DIRECTORY ${av_run_out})

function(av_add_run_test name)
  cmake_parse_arguments(T "" "STATUS;STDERR;OUTPUT;GOLDEN;KEEP" "ARGS" ${ARGN})
  # The arguments travel as one text; "|" stands for the list separator.
  string(REPLACE ";" "|" args "${T_ARGS}")
  set(defs -DPROGRAM=$<TARGET_FILE:avdirector> "-DARGS=${args}" -DSTATUS=${T_STATUS})
  foreach(v STDERR OUTPUT GOLDEN KEEP)
    if(DEFINED T_${v})
      list(APPEND defs "-D${v}=${T_${v}}")
    endif()
  endforeach()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_SOURCE_DIR}/tests/run_e2e.cmake)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}"
    TIMEOUT 120)
endfunction()

# A complete run: facts, grid (25 fps and 30000/1001: step 33), set-up and
# steps answered where the speaker changes.
av_add_run_test(run_e2e_complete
  ARGS -input ${av_run_fixtures}/input.xml -output ${av_run_out}/complete.xml
       -prolog ${av_run_fixtures}/rules.pl
  STATUS 0 OUTPUT ${av_run_out}/complete.xml GOLDEN ${av_run_fixtures}/complete.golden.xml)

# -length caps the grid: no grid point at or after 1000 ms.
av_add_run_test(run_e2e_length
  ARGS -input ${av_run_fixtures}/input.xml -output ${av_run_out}/length.xml
       -prolog ${av_run_fixtures}/rules.pl -length 1000
  STATUS 0 OUTPUT ${av_run_out}/length.xml GOLDEN ${av_run_fixtures}/length.golden.xml)

# A -length past 32 bits caps nothing here: it used to wrap, 2^32 + 40 to a
# grid of 40 ms.
av_add_run_test(run_e2e_length_past_32_bits
  ARGS -input ${av_run_fixtures}/input.xml -output ${av_run_out}/length_wide.xml
       -prolog ${av_run_fixtures}/rules.pl -length 4294967336
  STATUS 0 OUTPUT ${av_run_out}/length_wide.xml GOLDEN ${av_run_fixtures}/complete.golden.xml)

# Failures leave an existing output file as it was.
av_add_run_test(run_e2e_missing_input
  ARGS -input ${av_run_fixtures}/no_such_file.xml -output ${av_run_out}/kept.xml
       -prolog ${av_run_fixtures}/rules.pl
  STATUS 255 STDERR "Error: Could not open file!"
  OUTPUT ${av_run_out}/kept.xml KEEP "<kept/>")

av_add_run_test(run_e2e_rate_zero
  ARGS -input ${av_run_fixtures}/rate_zero.xml -output ${av_run_out}/rate_zero.xml
       -prolog ${av_run_fixtures}/rules.pl
  STATUS 255 STDERR "Error: Frame rate of a source is 0!" OUTPUT ${av_run_out}/rate_zero.xml)

av_add_run_test(run_e2e_step_zero
  ARGS -input ${av_run_fixtures}/input.xml -output ${av_run_out}/step_zero.xml
       -prolog ${av_run_fixtures}/step_zero.pl
  STATUS 255 STDERR "Error: Time step is not positive!" OUTPUT ${av_run_out}/step_zero.xml)

include(${CMAKE_SOURCE_DIR}/bench/fact_export.cmake)

# The output effects: the plunit suite of rules/output.pl, and one run of
# the real program with the built-in rule base and every output rule
# configured, compared with a golden file.
#
# Run with cmake -P this file is that run's check:
#   -DPROGRAM=avdirector -DARGS=a|b|... -DOUTPUT=path -DGOLDEN=path

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" ARGS "${ARGS}")
  file(REMOVE ${OUTPUT})
  execute_process(COMMAND ${PROGRAM} ${ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "status ${status}, stderr:\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${GOLDEN}
    RESULT_VARIABLE differs)
  if(differs)
    file(READ ${OUTPUT} now)
    message(FATAL_ERROR "${OUTPUT} differs from ${GOLDEN}:\n${now}")
  endif()
  return()
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
endif()
if(COMMAND av_add_plunit)
  av_add_plunit(rules_output PLT rules/output.plt)
else()
  find_program(AV_SWIPL swipl REQUIRED)
  add_test(NAME rules_output
    COMMAND ${AV_SWIPL} -q -g "consult('${CMAKE_SOURCE_DIR}/rules/output.plt')"
            -g "(run_tests -> halt(0) ; halt(1))")
endif()

set(av_output_fixtures ${CMAKE_SOURCE_DIR}/tests/fixtures/output)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/output_e2e)
add_test(NAME rules_output_e2e
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:avdirector>
    "-DARGS=-input|${av_output_fixtures}/meeting.xml|-output|${CMAKE_BINARY_DIR}/output_e2e/directed.xml|-built_in|0|-prolog|${av_output_fixtures}/config.pl"
    -DOUTPUT=${CMAKE_BINARY_DIR}/output_e2e/directed.xml
    -DGOLDEN=${av_output_fixtures}/directed.golden.xml
    -P ${CMAKE_SOURCE_DIR}/tests/rules_output.cmake)
set_tests_properties(rules_output_e2e PROPERTIES
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

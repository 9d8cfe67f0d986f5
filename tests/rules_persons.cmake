# plunit suites of the rule base's entry points and import (rules/import.plt)
# and of persons, activity and visibility (rules/persons.plt). Both run on the
# whole built-in rule base and the empty test configuration of
# tests/fixtures/rules_persons/world.pl. And one end-to-end run of the
# built-in rule base over a small meeting, whose printed lines and output
# document are compared with golden files.
#
# Run with cmake -P, this file is the check of that run:
#   -DPROGRAM=... -DFIXTURES=dir -DOUTPUT=path

if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE ${OUTPUT})
  execute_process(COMMAND ${PROGRAM} -input ${FIXTURES}/meeting.xml -output ${OUTPUT}
                          -built_in 0 -prolog ${FIXTURES}/meeting_config.pl
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "status ${status}\nstdout: ${out}\nstderr: ${err}")
  endif()
  file(READ ${FIXTURES}/meeting.golden.txt printed)
  if(NOT out STREQUAL printed)
    message(FATAL_ERROR "printed lines:\n${out}\nexpected:\n${printed}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${FIXTURES}/meeting.golden.xml
    RESULT_VARIABLE differs)
  if(differs)
    file(READ ${OUTPUT} now)
    message(FATAL_ERROR "${OUTPUT} differs from meeting.golden.xml:\n${now}")
  endif()
  return()
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
endif()
set(AV_RULES_PERSONS_WORLD tests/fixtures/rules_persons/world.pl)
if(COMMAND av_add_plunit)
  av_add_plunit(rules_import PLT rules/import.plt CONSULT ${AV_RULES_PERSONS_WORLD})
  av_add_plunit(rules_persons PLT rules/persons.plt CONSULT ${AV_RULES_PERSONS_WORLD})
else()
  # Until the embedded-engine runner exists: plain swipl consulting the rule
  # files in the order of the built-in text.
  find_program(AV_SWIPL swipl REQUIRED)
  set(consults "")
  foreach(f ${AV_RULE_FILES} ${AV_RULES_PERSONS_WORLD})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${f})
      string(APPEND consults "consult('${CMAKE_SOURCE_DIR}/${f}'),")
    endif()
  endforeach()
  foreach(suite import persons)
    add_test(NAME rules_${suite}
      COMMAND ${AV_SWIPL} --on-error=status -q -g "${consults}consult('${CMAKE_SOURCE_DIR}/rules/${suite}.plt')"
              -g "(run_tests -> halt(0) ; halt(1))" -t "halt(2)")
  endforeach()
endif()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/rules_persons)
add_test(NAME rules_meeting_e2e
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:avdirector>
          -DFIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures/rules_persons
          -DOUTPUT=${CMAKE_BINARY_DIR}/rules_persons/meeting.xml
          -P ${CMAKE_SOURCE_DIR}/tests/rules_persons.cmake)
set_tests_properties(rules_meeting_e2e PROPERTIES
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

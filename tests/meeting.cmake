# The meeting tools (tools/meeting): their unit tests; the shipped example is
# what the builder makes of its timeline today; a small meeting built,
# directed with the tuned configuration and reported, against a golden
# report; and the README's example command.
#
# Run with cmake -P this file is the check of the small meeting:
#   -DPROGRAM=avdirector -DAVFACTS=avfacts -DPYTHON=python3 -DSOURCE=dir -DWORK=dir
# The tools read documents through avfacts; the tests name it (and the
# program) in the environment.

if(CMAKE_SCRIPT_MODE_FILE)
  set(tools ${SOURCE}/tools/meeting)
  set(fixtures ${SOURCE}/tests/fixtures/meeting)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  macro(step)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
      message(FATAL_ERROR "${ARGN}\nstatus ${status}\nstderr:\n${err}")
    endif()
  endmacro()
  step(${PYTHON} ${tools}/build_meeting.py --timeline ${fixtures}/small.rttm --avfacts ${AVFACTS}
       --layout config/layouts/table4.json --meeting ${WORK}/small.xml --fragment ${WORK}/small.pl)
  step(${PROGRAM} -input ${WORK}/small.xml -output ${WORK}/small.directed.xml -built_in 0
       -prolog config/tuned.pl -prolog ${WORK}/small.pl)
  step(${PYTHON} ${tools}/report.py --name small --input ${WORK}/small.xml --avfacts ${AVFACTS}
       --output ${WORK}/small.directed.xml --prolog config/tuned.pl --prolog ${WORK}/small.pl)
  file(WRITE ${WORK}/small.report.txt "${out}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/small.report.txt
    ${fixtures}/small.report.golden.txt RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the report differs from ${fixtures}/small.report.golden.txt:\n${out}")
  endif()
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(av_meeting_environment ${AV_TEST_ENVIRONMENT}
  AVFACTS=$<TARGET_FILE:avfacts> AVDIRECTOR=$<TARGET_FILE:avdirector>)

add_test(NAME meeting_tools
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/meeting/meeting_test.py)

set(av_meeting_out ${PROJECT_BINARY_DIR}/meeting)
add_test(NAME meeting_example_build
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/meeting/build_meeting.py
    --timeline examples/rttm/ES2011a.rttm --layout config/layouts/table4.json
    --meeting ${av_meeting_out}/example/meeting.xml --fragment ${av_meeting_out}/example/layout.pl
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
foreach(f meeting.xml layout.pl)
  add_test(NAME meeting_example_same_${f}
    COMMAND ${CMAKE_COMMAND} -E compare_files ${av_meeting_out}/example/${f}
      ${PROJECT_SOURCE_DIR}/examples/ES2011a/${f})
  set_tests_properties(meeting_example_same_${f} PROPERTIES FIXTURES_REQUIRED meeting_example)
endforeach()
set_tests_properties(meeting_example_build PROPERTIES FIXTURES_SETUP meeting_example)

add_test(NAME meeting_small_e2e
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:avdirector> -DAVFACTS=$<TARGET_FILE:avfacts>
    -DPYTHON=${Python3_EXECUTABLE}
    -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${av_meeting_out}/small
    -P ${PROJECT_SOURCE_DIR}/tests/meeting.cmake)

add_test(NAME meeting_run_example
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-example.sh ${PROJECT_BINARY_DIR})
set_tests_properties(meeting_run_example PROPERTIES
  TIMEOUT 900
  PASS_REGULAR_EXPRESSION "Speaking person visible on air: [0-9.]+% of speech time")
foreach(t meeting_tools meeting_example_build meeting_small_e2e meeting_run_example)
  set_tests_properties(${t} PROPERTIES
    ENVIRONMENT "${av_meeting_environment}")
endforeach()

# The recorded example (tools/recorded): the generator's unit tests, and a
# tiny generated meeting directed from its microphones and cameras alone,
# rendered and checked end to end (skipped when melt, ffmpeg or espeak-ng
# is missing).

find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME recorded_tools
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/recorded/recorded_test.py)
set_tests_properties(recorded_tools PROPERTIES
  TIMEOUT 300
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

# direct_recording.py's own parts: placing a run's files in --out, what it
# refuses before any phase, the empty cut.
add_test(NAME recorded_direct
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/recorded/direct_recording_test.py)
set_tests_properties(recorded_direct PROPERTIES
  TIMEOUT 60
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

add_test(NAME recorded_e2e
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/recorded_e2e.py
    --build ${PROJECT_BINARY_DIR} --work ${PROJECT_BINARY_DIR}/recorded_e2e)
set_tests_properties(recorded_e2e PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

# Cameras in time: one that starts late and one that ends early, the cut,
# the edits and the rendered frames against each file's burned-in time.
add_test(NAME recorded_time_e2e
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/recorded_time_e2e.py
    --build ${PROJECT_BINARY_DIR} --work ${PROJECT_BINARY_DIR}/recorded_time_e2e)
set_tests_properties(recorded_time_e2e PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

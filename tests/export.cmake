# The export tools (tools/export): unit tests of the exporters on a hand-made
# directed output, and the render test: a small meeting directed by the
# program, exported as MLT, rendered by melt from stand-in recordings and
# checked frame by frame (skipped when melt or ffmpeg is missing).

find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME export_tools
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/export/export_test.py)

add_test(NAME export_render
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/export/render_test.py
    --program $<TARGET_FILE:avdirector> --work ${PROJECT_BINARY_DIR}/export/render)
set_tests_properties(export_render PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

# The example meeting's documented commands: first minute rendered, timeline drawn.
add_test(NAME export_example
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/export/render_test.py --example
    --program $<TARGET_FILE:avdirector> --work ${PROJECT_BINARY_DIR}/export/example)
set_tests_properties(export_example PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 900
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

# The save helper every Python tool writes its files through.
add_test(NAME tools_save_file
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/lib/save_file_test.py)

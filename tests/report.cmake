# The quality report's figures (tools/meeting/report.py): its unit tests on
# small tables of shots and speech, on a small meeting read with the
# program's own readers (avfacts), and the podcast-style switcher
# (config/podcast.pl) directing the small meeting with the program.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME report_figures
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/meeting/report_test.py)
set_tests_properties(report_figures PROPERTIES
  ENVIRONMENT "${AV_TEST_ENVIRONMENT};AVFACTS=$<TARGET_FILE:avfacts>;AVDIRECTOR=$<TARGET_FILE:avdirector>")

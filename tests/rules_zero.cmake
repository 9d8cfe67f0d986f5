# The built-in rule base on meetings it must not trip over, run end to end
# with the real program and config/tuned.pl: cameras numbered from 0 (a
# seminar whose projection screen is camera 0, a table whose pair cameras are
# 0 and 1), meetings where nobody is listed as a person, in each working
# mode, with summarization rules, and sources without a picture size.
# tests/fixtures/rules_zero/check.py holds the cases and what each expects.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(av_rules_zero_dir ${PROJECT_SOURCE_DIR}/tests/fixtures/rules_zero)
foreach(av_case camera_zero_seminar camera_zero_table
                no_persons_offline no_persons_half_realtime no_persons_realtime
                no_picture_size)
  add_test(NAME rules_${av_case}
    COMMAND ${Python3_EXECUTABLE} ${av_rules_zero_dir}/check.py
            $<TARGET_FILE:avdirector> ${PROJECT_BINARY_DIR}/rules_zero ${av_case}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(rules_${av_case} PROPERTIES
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}" TIMEOUT 600)
endforeach()

# End-to-end tests of a complete run: the real program, a rule file of the
# tests' own (tests/fixtures/run/rules.pl), AVEvents inputs, and the output
# compared with golden files.
include(${PROJECT_SOURCE_DIR}/tests/golden_run.cmake)

set(av_run_fixtures ${PROJECT_SOURCE_DIR}/tests/fixtures/run)
set(av_run_out ${PROJECT_BINARY_DIR}/run_e2e)

# A complete run: facts, grid (25 fps and 30000/1001: step 33), set-up and
# steps answered where the speaker changes.
av_add_golden_run(run_e2e_complete
  ARGS -input ${av_run_fixtures}/input.xml -output ${av_run_out}/complete.xml
       -prolog ${av_run_fixtures}/rules.pl
  STATUS 0 OUTPUT ${av_run_out}/complete.xml GOLDEN ${av_run_fixtures}/complete.golden.xml)

# -length caps the grid: no grid point at or after 1000 ms.
av_add_golden_run(run_e2e_length
  ARGS -input ${av_run_fixtures}/input.xml -output ${av_run_out}/length.xml
       -prolog ${av_run_fixtures}/rules.pl -length 1000
  STATUS 0 OUTPUT ${av_run_out}/length.xml GOLDEN ${av_run_fixtures}/length.golden.xml)

# A -length past 32 bits caps nothing here: it used to wrap, 2^32 + 40 to a
# grid of 40 ms.
av_add_golden_run(run_e2e_length_past_32_bits
  ARGS -input ${av_run_fixtures}/input.xml -output ${av_run_out}/length_wide.xml
       -prolog ${av_run_fixtures}/rules.pl -length 4294967336
  STATUS 0 OUTPUT ${av_run_out}/length_wide.xml GOLDEN ${av_run_fixtures}/complete.golden.xml)

# Failures leave an existing output file as it was.
av_add_golden_run(run_e2e_missing_input
  ARGS -input ${av_run_fixtures}/no_such_file.xml -output ${av_run_out}/kept.xml
       -prolog ${av_run_fixtures}/rules.pl
  STATUS 255 STDERR "Error: Could not open file!"
  OUTPUT ${av_run_out}/kept.xml KEEP "<kept/>")

av_add_golden_run(run_e2e_rate_zero
  ARGS -input ${av_run_fixtures}/rate_zero.xml -output ${av_run_out}/rate_zero.xml
       -prolog ${av_run_fixtures}/rules.pl
  STATUS 255 STDERR "Error: Frame rate of a source is 0!" OUTPUT ${av_run_out}/rate_zero.xml)

av_add_golden_run(run_e2e_step_zero
  ARGS -input ${av_run_fixtures}/input.xml -output ${av_run_out}/step_zero.xml
       -prolog ${av_run_fixtures}/step_zero.pl
  STATUS 255 STDERR "Error: Time step is not positive!" OUTPUT ${av_run_out}/step_zero.xml)

include(${PROJECT_SOURCE_DIR}/bench/fact_export.cmake)

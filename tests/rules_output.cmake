# The output effects: the plunit suite of rules/output.pl, and one run of
# the real program with the built-in rule base and every output rule
# configured, compared with a golden file.

include(${PROJECT_SOURCE_DIR}/tests/plunit.cmake)
include(${PROJECT_SOURCE_DIR}/tests/golden_run.cmake)
av_add_plunit(rules_output PLT rules/output.plt)

set(av_output_fixtures ${PROJECT_SOURCE_DIR}/tests/fixtures/output)
set(av_output_out ${PROJECT_BINARY_DIR}/output_e2e)
av_add_golden_run(rules_output_e2e
  ARGS -input ${av_output_fixtures}/meeting.xml -output ${av_output_out}/directed.xml
       -built_in 0 -prolog ${av_output_fixtures}/config.pl
  QUIET OUTPUT ${av_output_out}/directed.xml GOLDEN ${av_output_fixtures}/directed.golden.xml)

# rules/load.pl gives swipl the rule base exactly as the program loads its
# built-in text: every clause of it, dumped after avdirector's own loading
# (avplunit --builtin) and after consulting the loader, is the same.
include(${PROJECT_SOURCE_DIR}/tests/golden_run.cmake)
find_program(AV_SWIPL swipl REQUIRED)

set(av_rules_load_dump ${PROJECT_SOURCE_DIR}/tests/fixtures/rules_load/dump.plt)
set(av_rules_load_out ${PROJECT_BINARY_DIR}/rules_load)
av_add_golden_run(rules_load_program_dump PROGRAM $<TARGET_FILE:avplunit>
  ARGS --builtin -- ${av_rules_load_dump}
  OUTPUT ${av_rules_load_out}/program.txt)
# plunit is loaded on both sides: its expansion hook lives in module user.
av_add_golden_run(rules_load_same_as_program PROGRAM ${AV_SWIPL}
  ARGS -q -g "use_module(library(plunit)), consult('rules/load.pl'), consult('${av_rules_load_dump}')"
       -t halt
  QUIET OUTPUT ${av_rules_load_out}/loader.txt GOLDEN ${av_rules_load_out}/program.txt)
set_property(TEST rules_load_program_dump APPEND PROPERTY ENVIRONMENT
  AV_RULE_BASE_DUMP=${av_rules_load_out}/program.txt)
set_property(TEST rules_load_same_as_program APPEND PROPERTY ENVIRONMENT
  AV_RULE_BASE_DUMP=${av_rules_load_out}/loader.txt)
set_tests_properties(rules_load_program_dump PROPERTIES FIXTURES_SETUP av_rules_program_dump)
set_tests_properties(rules_load_same_as_program PROPERTIES FIXTURES_REQUIRED av_rules_program_dump)

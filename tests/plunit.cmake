# plunit suites of the rule base, run by avplunit (tools/plunit/main.cpp),
# which loads the rule base into the engine exactly as avdirector does.
#
#   av_add_plunit(<test name> PLT <files...> [CONSULT <files...>] [NO_BUILTIN])
#
# adds a CTest test that runs, from the source directory,
#   avplunit [--builtin] [--consult FILE]... -- PLT files...
# PLT: the .plt files to load and run; CONSULT: rule files consulted after
# the built-in text, in order (e.g. config/director.pl); NO_BUILTIN: do not
# assert the built-in rule text first. Paths are relative to the source dir.
# The test passes only when every test passed and every file loaded cleanly.
#
# Other modules may include this file explicitly before calling the function.
include_guard(GLOBAL)

function(av_add_plunit name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_BUILTIN" "" "PLT;CONSULT")
  if(NOT ARG_PLT)
    message(FATAL_ERROR "av_add_plunit(${name}): no PLT files given")
  endif()
  set(args)
  if(NOT ARG_NO_BUILTIN)
    list(APPEND args --builtin)
  endif()
  foreach(f IN LISTS ARG_CONSULT)
    list(APPEND args --consult ${f})
  endforeach()
  add_test(NAME ${name} COMMAND avplunit ${args} -- ${ARG_PLT}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}")
endfunction()

# The runner's own checks: a passing suite, a failing one, one that does not load.
av_add_plunit(avplunit_passes NO_BUILTIN
  PLT tests/fixtures/plunit/passing.plt CONSULT tests/fixtures/plunit/facts.pl)
av_add_plunit(avplunit_fails NO_BUILTIN PLT tests/fixtures/plunit/failing.plt)
av_add_plunit(avplunit_load_error NO_BUILTIN PLT tests/fixtures/plunit/broken.plt)
set_tests_properties(avplunit_fails PROPERTIES PASS_REGULAR_EXPRESSION "1 test failed")
set_tests_properties(avplunit_load_error PROPERTIES
  PASS_REGULAR_EXPRESSION "avplunit: 1 error\\(s\\) while loading")

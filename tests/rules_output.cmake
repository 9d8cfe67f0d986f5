# plunit suite of the output effects (rules/output.pl).
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
endif()
if(COMMAND av_add_plunit)
  av_add_plunit(rules_output PLT rules/output.plt)
else()
  # Until the embedded-engine runner exists: plain swipl, the rule file
  # consulted by the suite itself.
  find_program(AV_SWIPL swipl REQUIRED)
  add_test(NAME rules_output
    COMMAND ${AV_SWIPL} -q -g "consult('${CMAKE_SOURCE_DIR}/rules/output.plt')"
            -g "(run_tests -> halt(0) ; halt(1))")
endif()

# plunit suites of the rule base's entry points and import (rules/import.plt)
# and of persons, activity and visibility (rules/persons.plt). Both run on the
# whole built-in rule base and the empty test configuration of
# tests/fixtures/rules_persons/world.pl.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
endif()
set(AV_RULES_PERSONS_WORLD tests/fixtures/rules_persons/world.pl)
if(COMMAND av_add_plunit)
  av_add_plunit(rules_import PLT rules/import.plt CONSULT ${AV_RULES_PERSONS_WORLD})
  av_add_plunit(rules_persons PLT rules/persons.plt CONSULT ${AV_RULES_PERSONS_WORLD})
else()
  # Until the embedded-engine runner exists: plain swipl consulting the rule
  # files in the order of the built-in text.
  find_program(AV_SWIPL swipl REQUIRED)
  set(consults "")
  foreach(f ${AV_RULE_FILES} ${AV_RULES_PERSONS_WORLD})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${f})
      string(APPEND consults "consult('${CMAKE_SOURCE_DIR}/${f}'),")
    endif()
  endforeach()
  foreach(suite import persons)
    add_test(NAME rules_${suite}
      COMMAND ${AV_SWIPL} --on-error=status -q -g "${consults}consult('${CMAKE_SOURCE_DIR}/rules/${suite}.plt')"
              -g "(run_tests -> halt(0) ; halt(1))" -t "halt(2)")
  endforeach()
endif()

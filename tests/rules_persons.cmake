# plunit suites of the rule base's entry points and import (rules/import.plt)
# and of persons, activity and visibility (rules/persons.plt). Both run on the
# whole built-in rule base and the empty test configuration of
# tests/fixtures/rules_persons/world.pl. And one end-to-end run of the
# built-in rule base over a small meeting, whose printed lines and output
# document are compared with golden files.

include(${PROJECT_SOURCE_DIR}/tests/plunit.cmake)
include(${PROJECT_SOURCE_DIR}/tests/golden_run.cmake)
set(AV_RULES_PERSONS_WORLD tests/fixtures/rules_persons/world.pl)
av_add_plunit(rules_import PLT rules/import.plt CONSULT ${AV_RULES_PERSONS_WORLD})
av_add_plunit(rules_persons PLT rules/persons.plt CONSULT ${AV_RULES_PERSONS_WORLD})

set(av_persons_fixtures ${PROJECT_SOURCE_DIR}/tests/fixtures/rules_persons)
set(av_persons_out ${PROJECT_BINARY_DIR}/rules_persons)
av_add_golden_run(rules_meeting_e2e
  ARGS -input ${av_persons_fixtures}/meeting.xml -output ${av_persons_out}/meeting.xml
       -built_in 0 -prolog ${av_persons_fixtures}/meeting_config.pl
  QUIET STDOUT_GOLDEN ${av_persons_fixtures}/meeting.golden.txt
  OUTPUT ${av_persons_out}/meeting.xml GOLDEN ${av_persons_fixtures}/meeting.golden.xml)

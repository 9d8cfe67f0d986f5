# plunit suites of camera scoring, virtual cameras, model states and the
# evaluation predicates, run against the built-in text loaded as the program
# loads it, with the cameras' test configuration and helpers.
include(${PROJECT_SOURCE_DIR}/tests/plunit.cmake)

set(av_rules_cameras_config tests/fixtures/rules_cameras/config.pl)
set(av_rules_cameras_helpers tests/fixtures/rules_cameras/helpers.pl)
foreach(stem cameras virtual_cameras states evaluation)
  av_add_plunit(rules_${stem} PLT rules/${stem}.plt
    CONSULT ${av_rules_cameras_config} ${av_rules_cameras_helpers})
endforeach()

# plunit suites of camera scoring, virtual cameras, model states and the
# evaluation predicates. They run against the built-in text loaded as the
# program loads it; until the plunit runner exists, swipl loads the rule files
# the same way (bench/rules_builtin.pl).
set(AV_RULES_CAMERAS_PLT
  ${CMAKE_SOURCE_DIR}/rules/cameras.plt
  ${CMAKE_SOURCE_DIR}/rules/virtual_cameras.plt
  ${CMAKE_SOURCE_DIR}/rules/states.plt
  ${CMAKE_SOURCE_DIR}/rules/evaluation.plt)
set(av_rules_cameras_existing)
foreach(f ${AV_RULES_CAMERAS_PLT})
  if(EXISTS ${f})
    list(APPEND av_rules_cameras_existing ${f})
  endif()
endforeach()
set(AV_RULES_CAMERAS_CONFIG ${CMAKE_SOURCE_DIR}/tests/fixtures/rules_cameras/config.pl)
set(AV_RULES_CAMERAS_HELPERS ${CMAKE_SOURCE_DIR}/tests/fixtures/rules_cameras/helpers.pl)

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/plunit.cmake)
endif()

if(COMMAND av_add_plunit)
  foreach(f ${av_rules_cameras_existing})
    get_filename_component(stem ${f} NAME_WE)
    av_add_plunit(rules_${stem} PLT ${f} CONSULT ${AV_RULES_CAMERAS_CONFIG} ${AV_RULES_CAMERAS_HELPERS})
  endforeach()
else()
  find_program(AV_SWIPL swipl)
  if(AV_SWIPL)
    foreach(f ${av_rules_cameras_existing})
      get_filename_component(stem ${f} NAME_WE)
      add_test(NAME rules_${stem}
        COMMAND ${AV_SWIPL} -q -g "consult('${CMAKE_SOURCE_DIR}/bench/rules_builtin.pl'), load_builtin_rules('${CMAKE_SOURCE_DIR}/rules'), consult('${AV_RULES_CAMERAS_CONFIG}'), consult('${AV_RULES_CAMERAS_HELPERS}'), consult('${f}'), (run_tests -> halt(0) ; halt(1))" -t "halt(2)")
    endforeach()
  endif()
endif()

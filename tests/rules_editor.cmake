# plunit suite of the editor's rules (config/editor.pl): small meetings at
# the table of tests/fixtures/editor/table.pl, directed step by step by the
# whole built-in rule base with config/tuned.pl.
include(${PROJECT_SOURCE_DIR}/tests/plunit.cmake)
av_add_plunit(rules_editor PLT config/editor.plt
  CONSULT config/tuned.pl tests/fixtures/editor/table.pl)

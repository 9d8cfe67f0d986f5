# plunit suite of the editor's rules (config/editor.pl): small meetings at
# the table of tests/fixtures/editor/table.pl, directed step by step by the
# whole built-in rule base with config/tuned.pl, and the live source of
# speech for realtime runs (config/live_replay.pl).
include(${PROJECT_SOURCE_DIR}/tests/plunit.cmake)
av_add_plunit(rules_editor PLT config/editor.plt
  CONSULT config/tuned.pl config/live_replay.pl tests/fixtures/editor/table.pl)

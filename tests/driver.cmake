# End-to-end tests of the program's command line and run driver: the real
# avdirector on small rule files and documents of tests/fixtures/driver.

include(${PROJECT_SOURCE_DIR}/tests/golden_run.cmake)
set(av_driver_fixtures tests/fixtures/driver)
set(av_driver_out ${PROJECT_BINARY_DIR}/driver_e2e)

set(av_init_unknown "Prolog exception: call/1: Unknown procedure: init/0")

# No rule base at all: the engine starts and init is unknown.
av_add_golden_run(driver_no_arguments STATUS 255 SILENT STDERR "${av_init_unknown}")
av_add_golden_run(driver_built_in_other_index
  ARGS -built_in 1 STATUS 255 SILENT STDERR "${av_init_unknown}")
av_add_golden_run(driver_built_in_negative
  ARGS -built_in -5 STATUS 255 SILENT STDERR "${av_init_unknown}")
# abc converts to 0: the built-in rule base is loaded, so init is known and
# the run ends later, at the grid that no input laid down.
av_add_golden_run(driver_built_in_abc_is_zero
  ARGS -built_in abc -prolog config/director.pl STATUS 255
  STDERR "Prolog exception: once/1: Unknown procedure: begin/1")

# An unrecognised argument: the usage text, status 255, nothing read.
av_add_golden_run(driver_unknown_argument ARGS -x STATUS 255 USAGE QUIET)
av_add_golden_run(driver_unknown_after_options
  ARGS -input ${av_driver_fixtures}/no_such_file.xml -prolog ${av_driver_fixtures}/first.pl -x
  STATUS 255 USAGE QUIET)
av_add_golden_run(driver_double_dash_option
  ARGS --input ${av_driver_fixtures}/meeting.xml STATUS 255 USAGE QUIET)
av_add_golden_run(driver_usage_program_as_invoked
  PROGRAM ./avdirector WORKDIR $<TARGET_FILE_DIR:avdirector>
  ARGS -nonsense STATUS 255 USAGE QUIET)

# Rule files: consulted in command-line order, paths with backslashes and
# quotes alike.
av_add_golden_run(driver_rule_files_in_order
  ARGS -prolog ${av_driver_fixtures}/first.pl -prolog ${av_driver_fixtures}/quiet.pl
  STATUS 0 STDOUT "first\nquiet\n" QUIET)
av_add_golden_run(driver_rule_file_with_backslashes
  ARGS -prolog "tests\\fixtures\\driver\\quiet.pl" STATUS 0 STDOUT "quiet\n" QUIET)
av_add_golden_run(driver_rule_file_with_quote
  ARGS -prolog "${av_driver_fixtures}/it's.pl" -prolog ${av_driver_fixtures}/quiet.pl
  STATUS 0 STDOUT "quoted name\nquiet\n" QUIET)
av_add_golden_run(driver_missing_rule_file
  ARGS -prolog ${av_driver_fixtures}/no_such_rules.pl STATUS 255
  STDERR "Prolog exception: source_sink `'${av_driver_fixtures}/no_such_rules.pl'' does not exist")

# Options that end parsing or change nothing.
av_add_golden_run(driver_output_as_last_argument
  ARGS -prolog ${av_driver_fixtures}/quiet.pl -output STATUS 0 STDOUT "quiet\n" QUIET)
av_add_golden_run(driver_update_sources_changes_nothing
  ARGS -update_sources /no/such/directory -prolog ${av_driver_fixtures}/quiet.pl
  STATUS 0 STDOUT "quiet\n" QUIET)

# The rule base decides what a run without input does.
av_add_golden_run(driver_undefined_begin
  ARGS -prolog ${av_driver_fixtures}/no_begin.pl STATUS 255
  STDERR "Prolog exception: '$c_call_prolog'/0: Unknown procedure: begin/1")
av_add_golden_run(driver_init_fails
  ARGS -prolog ${av_driver_fixtures}/init_fails.pl STATUS 0 SILENT QUIET)
av_add_golden_run(driver_begin_not_an_integer
  ARGS -prolog ${av_driver_fixtures}/float_begin.pl STATUS 255 STDERR "Unknown Error")
av_add_golden_run(driver_message_on_one_line
  ARGS -prolog ${av_driver_fixtures}/syntax_in_init.pl STATUS 255
  STDERR_REGEX "^Prolog exception: Syntax error: Unexpected end of clause foo\\( \\*\\* here \\*\\* \\. \n$")

# Documents: -input keeps its last value; a failure saves nothing.
av_add_golden_run(driver_input_last_value_wins
  ARGS -input ${av_driver_fixtures}/no_such_file.xml -input ${av_driver_fixtures}/meeting.xml
       -prolog ${av_driver_fixtures}/step_answers.pl -output ${av_driver_out}/last_input.xml
  STATUS 0 SILENT QUIET
  OUTPUT ${av_driver_out}/last_input.xml
  OUTPUT_REGEX "<Name>Setup</Name>.*<Name>Output</Name>.*cam2\\.avi.*<Logo>none</Logo>.*<Camera>1</Camera>.*<Camera>2</Camera>")
av_add_golden_run(driver_input_cannot_be_opened
  ARGS -input ${av_driver_fixtures}/no_such_file.xml -output ${av_driver_out}/never.xml
       -prolog ${av_driver_fixtures}/quiet.pl
  STATUS 255 STDOUT "quiet\n" STDERR "Error: Could not open file!"
  OUTPUT ${av_driver_out}/never.xml)
av_add_golden_run(driver_bad_answer_saves_nothing
  ARGS -input ${av_driver_fixtures}/meeting.xml -output ${av_driver_out}/bad_answer.xml
       -prolog ${av_driver_fixtures}/bad_answer.pl
  STATUS 255 STDERR "Prolog exception: Type error: `compound' expected, found `5' (an integer)"
  OUTPUT ${av_driver_out}/bad_answer.xml)

# The built-in rule base with its configuration directs the fixture meeting:
# the built-in text is asserted before the rule files are consulted.
av_add_golden_run(driver_built_in_rule_base
  ARGS -input ${av_driver_fixtures}/meeting.xml -output ${av_driver_out}/built_in.xml
       -built_in 0 -prolog config/director.pl
  STATUS 0 QUIET
  OUTPUT ${av_driver_out}/built_in.xml
  OUTPUT_REGEX "<Name>Output</Name>.*<Time>0</Time>.*<Camera>[12]</Camera>")

# The user's own Prolog start-up file plays no part in a run.
av_add_golden_run(driver_ignores_user_init_file
  ARGS -prolog ${av_driver_fixtures}/quiet.pl STATUS 0 STDOUT "quiet\n" QUIET)
set_property(TEST driver_ignores_user_init_file APPEND PROPERTY ENVIRONMENT
  "HOME=${PROJECT_SOURCE_DIR}/${av_driver_fixtures}/home"
  "XDG_CONFIG_HOME=${PROJECT_SOURCE_DIR}/${av_driver_fixtures}/home/.config")
av_add_golden_run(driver_number_answer_saves_nothing
  ARGS -input ${av_driver_fixtures}/meeting.xml -output ${av_driver_out}/number_answer.xml
       -prolog ${av_driver_fixtures}/number_answer.pl
  STATUS 255 STDERR "Prolog exception: Type error: `list' expected, found `5' (an integer)"
  OUTPUT ${av_driver_out}/number_answer.xml)

# What the rule base printed without a final line feed is written out on
# every way a run ends, before the error line of a failed one.
av_add_golden_run(driver_unfinished_line_on_success
  ARGS -prolog ${av_driver_fixtures}/unfinished_line.pl
  STATUS 0 STDOUT "directing 0 1 2" QUIET)
av_add_golden_run(driver_unfinished_line_on_failure
  ARGS -prolog ${av_driver_fixtures}/unfinished_then_raise.pl
  STATUS 255 STDOUT "directing 0 1 2" STDERR "Prolog exception: Unknown message: director_broke(2)")
av_add_golden_run(driver_unfinished_line_on_failed_save
  ARGS -prolog ${av_driver_fixtures}/unfinished_line.pl
       -output ${av_driver_out}/no_such_folder/out.xml
  STATUS 255 STDOUT "directing 0 1 2" STDERR_REGEX "^Error: [^\n]*\n$")

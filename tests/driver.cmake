# End-to-end tests of the program's command line and run driver: the real
# avdirector on small rule files and documents of tests/fixtures/driver.
#
# Included by the build, this file adds the tests; run with cmake -P, it is
# the check of one run:
#   -DPROGRAM=... -DARGS=a;b;... -DWORKDIR=dir -DSTATUS=n
#   [-DUSAGE=1: stdout is exactly the usage text naming PROGRAM]
#   [-DSTDOUT=text: stdout is exactly text] [-DSTDERR=text: stderr is exactly
#   text followed by a line feed; "-" for an empty stderr]
#   [-DSTDERR_REGEX=re: stderr matches re]
#   [-DNO_FILE=path: the run leaves no file there]
#   [-DFILE=path -DFILE_REGEX=re: the run writes a file there matching re]

if(CMAKE_SCRIPT_MODE_FILE)
  foreach(f ${NO_FILE} ${FILE})
    file(REMOVE ${f})
  endforeach()
  execute_process(COMMAND ${PROGRAM} ${ARGS} WORKING_DIRECTORY ${WORKDIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(report "\nargs: ${ARGS}\nstdout:\n${out}\nstderr:\n${err}")
  if(NOT status STREQUAL "${STATUS}")
    message(FATAL_ERROR "status ${status}, expected ${STATUS}${report}")
  endif()
  if(USAGE)
    set(STDOUT "Usage: ${PROGRAM} [-input input.xml] [-output output.xml]\n\nAvailable options:\n-prolog file                consult prolog source\n-update_sources directory\n-built_in number            use built in prolog source\n-length duration\n")
  endif()
  if(DEFINED STDOUT AND NOT out STREQUAL "${STDOUT}")
    message(FATAL_ERROR "stdout differs from:\n${STDOUT}${report}")
  endif()
  if(STDERR STREQUAL "-")
    set(STDERR "")
  elseif(DEFINED STDERR)
    set(STDERR "${STDERR}\n")
  endif()
  if(DEFINED STDERR AND NOT err STREQUAL "${STDERR}")
    message(FATAL_ERROR "stderr differs from:\n${STDERR}${report}")
  endif()
  if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
    message(FATAL_ERROR "stderr does not match ${STDERR_REGEX}${report}")
  endif()
  if(DEFINED NO_FILE AND EXISTS ${NO_FILE})
    message(FATAL_ERROR "the run wrote ${NO_FILE}${report}")
  endif()
  if(DEFINED FILE)
    if(NOT EXISTS ${FILE})
      message(FATAL_ERROR "the run wrote no ${FILE}${report}")
    endif()
    file(READ ${FILE} written)
    if(NOT written MATCHES "${FILE_REGEX}")
      message(FATAL_ERROR "${FILE} does not match ${FILE_REGEX}:\n${written}${report}")
    endif()
  endif()
  return()
endif()

set(av_driver_fixtures tests/fixtures/driver)
set(av_driver_out ${PROJECT_BINARY_DIR}/driver_e2e)
file(MAKE_DIRECTORY ${av_driver_out})

# av_add_driver_test(<name> ARGS ... STATUS n [USAGE] [STDOUT t] [STDERR t] [STDERR_REGEX re]
#   [NO_FILE p] [FILE p FILE_REGEX re] [PROGRAM p WORKDIR d])
# Runs from the source directory unless WORKDIR is given.
function(av_add_driver_test name)
  cmake_parse_arguments(PARSE_ARGV 1 T "USAGE"
    "STATUS;STDOUT;STDERR;STDERR_REGEX;NO_FILE;FILE;FILE_REGEX;PROGRAM;WORKDIR" "ARGS")
  if(NOT DEFINED T_PROGRAM)
    set(T_PROGRAM $<TARGET_FILE:avdirector>)
  endif()
  if(NOT DEFINED T_WORKDIR)
    set(T_WORKDIR ${PROJECT_SOURCE_DIR})
  endif()
  # The arguments travel as one list-valued definition; its semicolons must
  # survive being an element of defs.
  string(REPLACE ";" "\\;" args "${T_ARGS}")
  set(defs -DPROGRAM=${T_PROGRAM} "-DARGS=${args}" -DWORKDIR=${T_WORKDIR}
           -DSTATUS=${T_STATUS})
  if(T_USAGE)
    list(APPEND defs -DUSAGE=1)
  endif()
  foreach(v STDOUT STDERR STDERR_REGEX NO_FILE FILE FILE_REGEX)
    if(DEFINED T_${v})
      list(APPEND defs "-D${v}=${T_${v}}")
    endif()
  endforeach()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} ${defs} -P ${PROJECT_SOURCE_DIR}/tests/driver.cmake)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}"
    TIMEOUT 120)
endfunction()

set(av_init_unknown "Prolog exception: call/1: Unknown procedure: init/0")

# No rule base at all: the engine starts and init is unknown.
av_add_driver_test(driver_no_arguments STATUS 255 STDOUT "" STDERR "${av_init_unknown}")
av_add_driver_test(driver_built_in_other_index
  ARGS -built_in 1 STATUS 255 STDOUT "" STDERR "${av_init_unknown}")
av_add_driver_test(driver_built_in_negative
  ARGS -built_in -5 STATUS 255 STDOUT "" STDERR "${av_init_unknown}")
# abc converts to 0: the built-in rule base is loaded, so init is known and
# the run ends later, at the grid that no input laid down.
av_add_driver_test(driver_built_in_abc_is_zero
  ARGS -built_in abc -prolog config/director.pl STATUS 255
  STDERR "Prolog exception: once/1: Unknown procedure: begin/1")

# An unrecognised argument: the usage text, status 255, nothing read.
av_add_driver_test(driver_unknown_argument ARGS -x STATUS 255 USAGE STDERR -)
av_add_driver_test(driver_unknown_after_options
  ARGS -input ${av_driver_fixtures}/no_such_file.xml -prolog ${av_driver_fixtures}/first.pl -x
  STATUS 255 USAGE STDERR -)
av_add_driver_test(driver_double_dash_option
  ARGS --input ${av_driver_fixtures}/meeting.xml STATUS 255 USAGE STDERR -)
av_add_driver_test(driver_usage_program_as_invoked
  PROGRAM ./avdirector WORKDIR $<TARGET_FILE_DIR:avdirector>
  ARGS -nonsense STATUS 255 USAGE STDERR -)

# Rule files: consulted in command-line order, paths with backslashes and
# quotes alike.
av_add_driver_test(driver_rule_files_in_order
  ARGS -prolog ${av_driver_fixtures}/first.pl -prolog ${av_driver_fixtures}/quiet.pl
  STATUS 0 STDOUT "first\nquiet\n" STDERR -)
av_add_driver_test(driver_rule_file_with_backslashes
  ARGS -prolog "tests\\fixtures\\driver\\quiet.pl" STATUS 0 STDOUT "quiet\n" STDERR -)
av_add_driver_test(driver_rule_file_with_quote
  ARGS -prolog "${av_driver_fixtures}/it's.pl" -prolog ${av_driver_fixtures}/quiet.pl
  STATUS 0 STDOUT "quoted name\nquiet\n" STDERR -)
av_add_driver_test(driver_missing_rule_file
  ARGS -prolog ${av_driver_fixtures}/no_such_rules.pl STATUS 255
  STDERR "Prolog exception: source_sink `'${av_driver_fixtures}/no_such_rules.pl'' does not exist")

# Options that end parsing or change nothing.
av_add_driver_test(driver_output_as_last_argument
  ARGS -prolog ${av_driver_fixtures}/quiet.pl -output STATUS 0 STDOUT "quiet\n" STDERR -)
av_add_driver_test(driver_update_sources_changes_nothing
  ARGS -update_sources /no/such/directory -prolog ${av_driver_fixtures}/quiet.pl
  STATUS 0 STDOUT "quiet\n" STDERR -)

# The rule base decides what a run without input does.
av_add_driver_test(driver_undefined_begin
  ARGS -prolog ${av_driver_fixtures}/no_begin.pl STATUS 255
  STDERR "Prolog exception: '$c_call_prolog'/0: Unknown procedure: begin/1")
av_add_driver_test(driver_init_fails
  ARGS -prolog ${av_driver_fixtures}/init_fails.pl STATUS 0 STDOUT "" STDERR -)
av_add_driver_test(driver_begin_not_an_integer
  ARGS -prolog ${av_driver_fixtures}/float_begin.pl STATUS 255 STDERR "Unknown Error")
av_add_driver_test(driver_message_on_one_line
  ARGS -prolog ${av_driver_fixtures}/syntax_in_init.pl STATUS 255
  STDERR_REGEX "^Prolog exception: Syntax error: Unexpected end of clause foo\\( \\*\\* here \\*\\* \\. \n$")

# Documents: -input keeps its last value; a failure saves nothing.
av_add_driver_test(driver_input_last_value_wins
  ARGS -input ${av_driver_fixtures}/no_such_file.xml -input ${av_driver_fixtures}/meeting.xml
       -prolog ${av_driver_fixtures}/step_answers.pl -output ${av_driver_out}/last_input.xml
  STATUS 0 STDOUT "" STDERR -
  FILE ${av_driver_out}/last_input.xml
  FILE_REGEX "<Name>Setup</Name>.*<Name>Output</Name>.*cam2\\.avi.*<Logo>none</Logo>.*<Camera>1</Camera>.*<Camera>2</Camera>")
av_add_driver_test(driver_input_cannot_be_opened
  ARGS -input ${av_driver_fixtures}/no_such_file.xml -output ${av_driver_out}/never.xml
       -prolog ${av_driver_fixtures}/quiet.pl
  STATUS 255 STDOUT "quiet\n" STDERR "Error: Could not open file!"
  NO_FILE ${av_driver_out}/never.xml)
av_add_driver_test(driver_bad_answer_saves_nothing
  ARGS -input ${av_driver_fixtures}/meeting.xml -output ${av_driver_out}/bad_answer.xml
       -prolog ${av_driver_fixtures}/bad_answer.pl
  STATUS 255 STDERR "Prolog exception: Type error: `compound' expected, found `5' (an integer)"
  NO_FILE ${av_driver_out}/bad_answer.xml)

# The built-in rule base with its configuration directs the fixture meeting:
# the built-in text is asserted before the rule files are consulted.
av_add_driver_test(driver_built_in_rule_base
  ARGS -input ${av_driver_fixtures}/meeting.xml -output ${av_driver_out}/built_in.xml
       -built_in 0 -prolog config/director.pl
  STATUS 0 STDERR -
  FILE ${av_driver_out}/built_in.xml
  FILE_REGEX "<Name>Output</Name>.*<Time>0</Time>.*<Camera>[12]</Camera>")

# The user's own Prolog start-up file plays no part in a run.
av_add_driver_test(driver_ignores_user_init_file
  ARGS -prolog ${av_driver_fixtures}/quiet.pl STATUS 0 STDOUT "quiet\n" STDERR -)
set_property(TEST driver_ignores_user_init_file APPEND PROPERTY ENVIRONMENT
  "HOME=${PROJECT_SOURCE_DIR}/${av_driver_fixtures}/home"
  "XDG_CONFIG_HOME=${PROJECT_SOURCE_DIR}/${av_driver_fixtures}/home/.config")
av_add_driver_test(driver_number_answer_saves_nothing
  ARGS -input ${av_driver_fixtures}/meeting.xml -output ${av_driver_out}/number_answer.xml
       -prolog ${av_driver_fixtures}/number_answer.pl
  STATUS 255 STDERR "Prolog exception: Type error: `list' expected, found `5' (an integer)"
  NO_FILE ${av_driver_out}/number_answer.xml)

# What the rule base printed without a final line feed is written out on
# every way a run ends, before the error line of a failed one.
av_add_driver_test(driver_unfinished_line_on_success
  ARGS -prolog ${av_driver_fixtures}/unfinished_line.pl
  STATUS 0 STDOUT "directing 0 1 2" STDERR -)
av_add_driver_test(driver_unfinished_line_on_failure
  ARGS -prolog ${av_driver_fixtures}/unfinished_then_raise.pl
  STATUS 255 STDOUT "directing 0 1 2" STDERR "Prolog exception: Unknown message: director_broke(2)")
av_add_driver_test(driver_unfinished_line_on_failed_save
  ARGS -prolog ${av_driver_fixtures}/unfinished_line.pl
       -output ${av_driver_out}/no_such_folder/out.xml
  STATUS 255 STDOUT "directing 0 1 2" STDERR_REGEX "^Error: [^\n]*\n$")

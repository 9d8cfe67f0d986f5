# End-to-end runs of the real program on imported files (Transcriber, ANVIL,
# RTTM) with a rule file that reports what it received
# (tests/fixtures/import/report_rules.pl).
#
# Included by the build, this file adds the tests; run with cmake -P, it is
# the check of one run:
#   -DPROGRAM=... -DINPUT=... -DRULES=... -DSTATUS=n -DSTDOUT=golden file
#   -DSTDERR=exact text (without the final line feed; empty: nothing)

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${PROGRAM} -input ${INPUT} -prolog ${RULES}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "${STATUS}")
    message(FATAL_ERROR "status ${status}, expected ${STATUS}\nstdout: ${out}\nstderr: ${err}")
  endif()
  set(expected_err "")
  if(NOT STDERR STREQUAL "")
    set(expected_err "${STDERR}\n")
  endif()
  if(NOT err STREQUAL expected_err)
    message(FATAL_ERROR "stderr:\n${err}\nexpected:\n${expected_err}")
  endif()
  file(READ ${STDOUT} golden)
  if(NOT out STREQUAL golden)
    message(FATAL_ERROR "stdout:\n${out}\nexpected (${STDOUT}):\n${golden}")
  endif()
  return()
endif()

set(av_import_fixtures ${CMAKE_SOURCE_DIR}/tests/fixtures/import)

function(av_add_import_run name input status stdout stderr)
  add_test(NAME import_run_${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:avdirector>
            -DINPUT=${av_import_fixtures}/${input} -DRULES=${av_import_fixtures}/report_rules.pl
            -DSTATUS=${status} -DSTDOUT=${av_import_fixtures}/expected/${stdout}
            "-DSTDERR=${stderr}" -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(import_run_${name} PROPERTIES
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}")
endfunction()

# The dispatch hands each file to its reader by its root element, or by its
# first line for RTTM; libxml2 says nothing about any of them.
av_add_import_run(transcriber_turns turns.trs 0 turns.txt "")
av_add_import_run(transcriber_channels channels.trs 0 channels.txt "")
av_add_import_run(transcriber_latin1 latin1.trs 0 latin1.txt "")
av_add_import_run(anvil gestures.anvil 0 gestures.txt "")
av_add_import_run(anvil_utf16 utf16be_bom.anvil 0 utf16be_bom.txt "")
av_add_import_run(rttm meeting.rttm 0 meeting.txt "")
# The same timeline as diarization tools also write it: a comment first, a
# SPKR-INFO header, speaker in any letter case, LEXEME and NOSCORE records,
# CRLF; and in UTF-16 with its byte-order mark.
av_add_import_run(rttm_variants variants.rttm 0 meeting.txt "")
av_add_import_run(rttm_utf16 utf16le_bom.rttm 0 meeting.txt "")
# A conversion error of the ANVIL reader ends the run as "Unknown Error".
av_add_import_run(anvil_bad_index bad_index.anvil 255 empty.txt "Unknown Error")
av_add_import_run(rttm_malformed malformed.rttm 255 empty.txt
  "Error: Malformed RTTM line! (line 2)")

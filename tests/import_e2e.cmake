# End-to-end runs of the real program on imported files (Transcriber, ANVIL,
# RTTM) with a rule file that reports what it received
# (tests/fixtures/import/report_rules.pl).

include(${PROJECT_SOURCE_DIR}/tests/golden_run.cmake)
set(av_import_fixtures ${PROJECT_SOURCE_DIR}/tests/fixtures/import)

# av_add_import_run(<name> <input> <status> <stdout golden> [<stderr line>])
function(av_add_import_run name input status stdout)
  set(err QUIET)
  if(ARGN)
    set(err STDERR "${ARGN}")
  endif()
  av_add_golden_run(import_run_${name}
    ARGS -input ${av_import_fixtures}/${input} -prolog ${av_import_fixtures}/report_rules.pl
    STATUS ${status} ${err} STDOUT_GOLDEN ${av_import_fixtures}/expected/${stdout})
endfunction()

# The dispatch hands each file to its reader by its root element, or by its
# first line for RTTM; libxml2 says nothing about any of them.
av_add_import_run(transcriber_turns turns.trs 0 turns.txt)
av_add_import_run(transcriber_channels channels.trs 0 channels.txt)
av_add_import_run(transcriber_latin1 latin1.trs 0 latin1.txt)
av_add_import_run(anvil gestures.anvil 0 gestures.txt)
av_add_import_run(anvil_utf16 utf16be_bom.anvil 0 utf16be_bom.txt)
av_add_import_run(rttm meeting.rttm 0 meeting.txt)
# The same timeline as diarization tools also write it: a comment first, a
# SPKR-INFO header, speaker in any letter case, LEXEME and NOSCORE records,
# CRLF; and in UTF-16 with its byte-order mark.
av_add_import_run(rttm_variants variants.rttm 0 meeting.txt)
av_add_import_run(rttm_utf16 utf16le_bom.rttm 0 meeting.txt)
# A conversion error of the ANVIL reader ends the run as "Unknown Error".
av_add_import_run(anvil_bad_index bad_index.anvil 255 empty.txt "Unknown Error")
av_add_import_run(rttm_malformed malformed.rttm 255 empty.txt
  "Error: Malformed RTTM line! (line 2)")

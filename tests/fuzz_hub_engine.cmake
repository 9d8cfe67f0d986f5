# Smoke runs of the libFuzzer targets of fuzz/hub_engine (Hub reply scanner and
# triples, Hub document reading, clause splitter, command line, avhub's
# message handling, PrologToken with fact export into a live engine), a few
# seconds each; a long run is fuzz/run.sh TARGET SECONDS. Built with
# clang in their own folder; without clang and libFuzzer every test here
# reports itself skipped.

set(av_fuzz_hub_engine_env "AV_FUZZ_BUILD=${PROJECT_BINARY_DIR}/fuzz")

add_test(NAME fuzz_hub_engine_build
  COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run.sh fuzz_hub_reply 0)
set_tests_properties(fuzz_hub_engine_build PROPERTIES
  ENVIRONMENT "${av_fuzz_hub_engine_env}" FIXTURES_SETUP av_fuzz_hub_engine_build
  SKIP_RETURN_CODE 77 TIMEOUT 900 RESOURCE_LOCK av_fuzz)

foreach(target fuzz_hub_reply fuzz_hub_document fuzz_split_clauses fuzz_command_line
               fuzz_avhub_session fuzz_prolog_token)
  add_test(NAME ${target}_smoke COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run.sh ${target} 4)
  # One at a time: each builds into the same folder before it runs.
  set_tests_properties(${target}_smoke PROPERTIES
    ENVIRONMENT "${av_fuzz_hub_engine_env}" FIXTURES_REQUIRED av_fuzz_hub_engine_build
    SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK av_fuzz)
endforeach()

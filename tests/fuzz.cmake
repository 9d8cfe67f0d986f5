# Smoke runs of the libFuzzer targets of the file readers (fuzz/), a few
# seconds each; a long run is fuzz/run.sh TARGET SECONDS. The targets are
# built with clang in their own build folder; without clang and libFuzzer
# every test here reports itself skipped.

set(av_fuzz_build ${PROJECT_BINARY_DIR}/fuzz)
set(av_fuzz_env "AV_FUZZ_BUILD=${av_fuzz_build}")

add_test(NAME fuzz_build
  COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run.sh fuzz_dispatch 0)
set_tests_properties(fuzz_build PROPERTIES
  ENVIRONMENT "${av_fuzz_env}" FIXTURES_SETUP av_fuzz_build
  SKIP_RETURN_CODE 77 TIMEOUT 900 RESOURCE_LOCK av_fuzz)

foreach(target fuzz_dispatch fuzz_avevents fuzz_transcriber fuzz_anvil fuzz_rttm fuzz_media_reader)
  add_test(NAME ${target}_smoke COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/run.sh ${target} 4)
  # One at a time: each builds into the same folder before it runs.
  set_tests_properties(${target}_smoke PROPERTIES
    ENVIRONMENT "${av_fuzz_env}" FIXTURES_REQUIRED av_fuzz_build
    SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK av_fuzz)
endforeach()

# The listening layer: speech activity from microphones, camera alignment.

# Who speaks when, from one microphone per person: band levels, floors,
# crosstalk, aubio's voicing, timing rules, RTTM; the pipeline over files.
add_library(avlisten_core STATIC
  listen/aligned_reader.cpp
  listen/band_levels.cpp
  listen/crosstalk.cpp
  listen/frame_levels.cpp
  listen/listener.cpp
  listen/mic_alignment.cpp
  listen/noise_floor.cpp
  listen/rttm_writer.cpp
  listen/speech_activity.cpp
  listen/speech_segments.cpp
  listen/voicing.cpp)
target_include_directories(avlisten_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(avlisten_core PUBLIC avmedia avcore PkgConfig::AUBIO PkgConfig::SOXR)

add_executable(avlisten tools/listen/avlisten.cpp)
target_link_libraries(avlisten PRIVATE avlisten_core)
install(TARGETS avlisten RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(BUILD_TESTING)
  av_add_test_program(listen
    listen/aligned_reader_test.cpp
    listen/band_levels_test.cpp
    listen/crosstalk_test.cpp
    listen/frame_levels_test.cpp
    listen/listener_test.cpp
    listen/mic_alignment_test.cpp
    listen/noise_floor_test.cpp
    listen/rttm_writer_test.cpp
    listen/speech_activity_test.cpp
    listen/speech_segments_test.cpp
    listen/test_signals.cpp
    listen/voicing_test.cpp)
  target_link_libraries(listen_tests PRIVATE avlisten_core)

  # avlisten on a generated meeting, read back with the program's reader.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME listen_e2e
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/listen_e2e.py ${PROJECT_BINARY_DIR})
  set_tests_properties(listen_e2e PROPERTIES
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}" TIMEOUT 300)

  # avlisten on microphones that start apart, drift, decode late or are cut.
  add_test(NAME listen_align_e2e
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/listen_align_e2e.py ${PROJECT_BINARY_DIR})
  set_tests_properties(listen_align_e2e PROPERTIES
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}" TIMEOUT 600)
endif()

# The media layer: FFmpeg's libraries wrapped once (decoding, resampling, probing).
add_library(avmedia STATIC
  ${PROJECT_SOURCE_DIR}/media/audio_reader.cpp
  ${PROJECT_SOURCE_DIR}/media/media_input.cpp
  ${PROJECT_SOURCE_DIR}/media/media_probe.cpp
  ${PROJECT_SOURCE_DIR}/media/sound_offset.cpp)
target_include_directories(avmedia PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(avmedia PUBLIC avcore PkgConfig::FFMPEG)

# The reader's speed on long files (figures in bench/README.md).
add_executable(media_reader_bench ${PROJECT_SOURCE_DIR}/media/audio_reader_bench.cpp)
target_link_libraries(media_reader_bench PRIVATE avmedia)

# avalign: the cameras probed and placed on the microphones' time line.
add_executable(avalign ${PROJECT_SOURCE_DIR}/tools/listen/avalign.cpp)
target_link_libraries(avalign PRIVATE avmedia)
include(GNUInstallDirs)
install(TARGETS avalign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(BUILD_TESTING)
  av_add_test_program(media
    ${PROJECT_SOURCE_DIR}/media/audio_reader_test.cpp
    ${PROJECT_SOURCE_DIR}/media/media_probe_test.cpp
    ${PROJECT_SOURCE_DIR}/media/sound_offset_test.cpp)
  target_link_libraries(media_tests PRIVATE avmedia)

  # avalign on generated cameras whose sound is a delayed copy of the
  # microphones' (and on one placed by --offset).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME media_avalign
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/media_avalign_test.py
            $<TARGET_FILE:avalign> ${PROJECT_BINARY_DIR}/media_avalign)
  set_tests_properties(media_avalign PROPERTIES
    TIMEOUT 300 ENVIRONMENT "${AV_TEST_ENVIRONMENT}")
endif()

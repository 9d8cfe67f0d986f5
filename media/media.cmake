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

if(BUILD_TESTING)
  av_add_test_program(media
    ${PROJECT_SOURCE_DIR}/media/audio_reader_test.cpp
    ${PROJECT_SOURCE_DIR}/media/media_probe_test.cpp
    ${PROJECT_SOURCE_DIR}/media/sound_offset_test.cpp)
  target_link_libraries(media_tests PRIVATE avmedia)
endif()

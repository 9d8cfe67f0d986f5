# The benchmark program of document loading and fact export (bench/).
add_executable(bench_avevents_load ${PROJECT_SOURCE_DIR}/bench/avevents_load.cpp)
target_link_libraries(bench_avevents_load PRIVATE avcore)
av_use_program_allocator(bench_avevents_load)

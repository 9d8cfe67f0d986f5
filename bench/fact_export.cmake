# The fact export benchmark (not a test: run it by hand, see bench/README.md).
add_executable(fact_export_bench ${PROJECT_SOURCE_DIR}/bench/fact_export_bench.cpp)
target_link_libraries(fact_export_bench PRIVATE avcore)
av_use_program_allocator(fact_export_bench)

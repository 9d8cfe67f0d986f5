# The Hub: the end-to-end run against avhub on 127.0.0.1:4000, which reads
# back what the program published with avhubcopy. The port is
# a resource lock, so that no two tests on it (of this or another build
# sharing the machine through CTest) run at once.
add_test(NAME hub_end_to_end
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/fixtures/hub/e2e.sh
          ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/tests/fixtures/hub
          ${PROJECT_BINARY_DIR}/e2e/hub)
set_tests_properties(hub_end_to_end PROPERTIES
  RESOURCE_LOCK avhub_port_4000
  SKIP_RETURN_CODE 77
  TIMEOUT 120
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

# Loading 20,000 against 200,000 triples from avhub (bench/README.md).
add_executable(hub_load_bench ${PROJECT_SOURCE_DIR}/bench/hub_load_bench.cpp)
target_link_libraries(hub_load_bench PRIVATE avhubcore)
av_use_program_allocator(hub_load_bench)

# avhub as a child process on a free port: a connection cap, too few file
# descriptors for its clients, and idle clients.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME hub_limits
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/fixtures/hub/limits.py ${PROJECT_BINARY_DIR})
set_tests_properties(hub_limits PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}")

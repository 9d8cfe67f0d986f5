# Fault tests: the real avdirector on bad input files, rule files that go
# wrong, outputs that cannot be written or are killed half-way, and Hub
# servers that misbehave. One CTest test per case of
# tests/fixtures/faults/faults.py (faults.py --list); docs/faults.md lists
# what each case tries and what the program does.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(av_faults_dir ${PROJECT_SOURCE_DIR}/tests/fixtures/faults)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${av_faults_dir}/faults.py ${av_faults_dir}/bad_inputs.py)
file(GLOB av_fault_modules CONFIGURE_DEPENDS ${av_faults_dir}/cases_*.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${av_fault_modules})
execute_process(COMMAND ${Python3_EXECUTABLE} ${av_faults_dir}/faults.py --list
  OUTPUT_VARIABLE av_fault_cases RESULT_VARIABLE av_faults_listed
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT av_faults_listed EQUAL 0)
  message(FATAL_ERROR "faults.py --list failed: ${av_faults_listed}")
endif()
string(REPLACE "\n" ";" av_fault_cases "${av_fault_cases}")

# Faults the program does not withstand yet; each test is kept, disabled,
# until its fix lands (docs/faults.md says what is missing where).
set(av_open_faults)

foreach(c IN LISTS av_fault_cases)
  add_test(NAME faults_${c}
    COMMAND ${Python3_EXECUTABLE} ${av_faults_dir}/faults.py
            ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/faults/${c} ${c})
  set_tests_properties(faults_${c} PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "${AV_TEST_ENVIRONMENT}")
  if(c MATCHES "^hub_")
    # 127.0.0.1:4000 is the program's Hub, shared with the other Hub tests.
    set_property(TEST faults_${c} PROPERTY RESOURCE_LOCK avhub_port_4000)
  endif()
  if(c STREQUAL "input_huge")
    # Only with AV_FAULTS_HUGE=1 in the environment: 1 GB read in minutes.
    set_property(TEST faults_${c} PROPERTY TIMEOUT 2400)
  endif()
  if(c IN_LIST av_open_faults)
    set_property(TEST faults_${c} PROPERTY DISABLED TRUE)
  endif()
endforeach()

# avhub under load (bench/README.md, "Hub under load"): run by hand, e.g.
#   build/hub_load_clients build/avhub --clients 50 --documents 200 --triples 10000
find_package(Threads REQUIRED)
add_executable(hub_load_clients ${PROJECT_SOURCE_DIR}/bench/hub_load_clients.cpp)
target_link_libraries(hub_load_clients PRIVATE avcore Threads::Threads)

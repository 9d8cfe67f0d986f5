# The goal bound of the quality benchmark (bench/goal_bound.py) on small
# meetings worked out by hand (skipped when SciPy is missing).

find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME bench_goal_bound
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/bench/goal_bound_test.py)
set_tests_properties(bench_goal_bound PROPERTIES SKIP_RETURN_CODE 77)

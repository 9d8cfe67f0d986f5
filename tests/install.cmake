# The installed tree directs a meeting: cmake --install into a prefix of the
# build folder, then the first minute of the example meeting directed by the
# installed avdirector with the installed configuration, from a folder
# outside the source tree, must be byte for byte the build tree's run of it;
# and swipl loads the installed rule files with the installed loader.
#
# Run with cmake -P, this file is that check:
#   -DBUILD=dir -DPREFIX=dir -DSOURCE=dir -DSWIPL=path

if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE ${PREFIX})
  file(MAKE_DIRECTORY ${PREFIX})
  macro(step)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${PREFIX}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${ARGN}\nstatus ${status}\nstdout:\n${out}\nstderr:\n${err}")
    endif()
  endmacro()
  step(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
  set(data ${PREFIX}/share/avdirector)
  set(meeting ${SOURCE}/examples/ES2011a)
  step(${PREFIX}/bin/avdirector -input ${meeting}/meeting.xml -output ${PREFIX}/installed.xml
       -built_in 0 -prolog ${data}/config/tuned.pl -prolog ${meeting}/layout.pl -length 60000)
  step(${BUILD}/avdirector -input ${meeting}/meeting.xml -output ${PREFIX}/built.xml
       -built_in 0 -prolog ${SOURCE}/config/tuned.pl -prolog ${meeting}/layout.pl -length 60000)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PREFIX}/installed.xml
    ${PREFIX}/built.xml RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the installed program directed the example otherwise than the built one")
  endif()
  file(READ ${PREFIX}/installed.xml directed)
  if(NOT directed MATCHES "<Name>Output</Name>.*<Camera>[0-9]+</Camera>")
    message(FATAL_ERROR "the installed program chose no camera:\n${directed}")
  endif()
  step(${SWIPL} -q -g "consult('${data}/rules/load.pl'), current_predicate(main_step/2)" -t halt)
  return()
endif()

find_program(AV_SWIPL swipl REQUIRED)
add_test(NAME install_directs_example
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install_test
          -DSOURCE=${PROJECT_SOURCE_DIR} -DSWIPL=${AV_SWIPL}
          -P ${PROJECT_SOURCE_DIR}/tests/install.cmake)
set_tests_properties(install_directs_example PROPERTIES
  ENVIRONMENT "${AV_TEST_ENVIRONMENT}" TIMEOUT 600)

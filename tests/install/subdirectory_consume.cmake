# Configures, builds and runs the consumer in tests/install/subdirectory,
# which builds the source tree SOURCE_DIR through add_subdirectory, in a
# fresh WORK_DIR.  Run with cmake -P.
foreach(v SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

if(NOT DEFINED JOBS)
  set(JOBS 4)
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/subdirectory -B ${WORK_DIR}
    -DYB62_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR} --parallel ${JOBS})
run(${WORK_DIR}/consumer_cxx)
run(${WORK_DIR}/consumer_c)
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "built through add_subdirectory and consumed")

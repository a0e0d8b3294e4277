# Installs the build tree into a fresh prefix, builds the consumer project
# against it with find_package, runs it, and runs the installed command.
# Arguments: BUILD_DIR, CONSUMER_DIR, WORK_DIR, C_FLAGS, LINKER_FLAGS.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/isoweaver.h bin/isoweaver)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE config ${prefix}/*/IsoweaverConfig.cmake)
if(NOT config)
  message(FATAL_ERROR "no package configuration installed")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)
if(NOT last_output MATCHES "^triangles [1-9][0-9]* vertices [1-9][0-9]*\n$")
  message(FATAL_ERROR "unexpected consumer output: ${last_output}")
endif()

run(${prefix}/bin/isoweaver --version)
if(NOT last_output STREQUAL "1.8.0.2\n")
  message(FATAL_ERROR "installed isoweaver --version printed: ${last_output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})

# Installs the build tree into WORK_DIR and meshes the sphere with the installed
# Python module, from the folder the install put it in.
execute_process(COMMAND ${CMAKE_COMMAND} -E rm -rf ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(folder ${WORK_DIR}/${MODULE_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${folder} PYTHONDONTWRITEBYTECODE=1
    ${PYTHON} -c "import isoweaver, sys
assert isoweaver.__file__.startswith(sys.argv[1]), isoweaver.__file__
m = isoweaver.mesh('4 - x^2 - y^2 - z^2', area=(-2.5, 2.5) * 3, cubes=30)
assert m.vertices.shape[1] == 3 and len(m.triangles) > 1000
import isoweaver.distributed, numpy
assert isoweaver.distributed.__file__.startswith(sys.argv[1]), isoweaver.distributed.__file__
d = isoweaver.distributed.mesh(None, '4 - x^2 - y^2 - z^2', area=(-2.5, 2.5) * 3, cubes=30, tasks=3)
assert numpy.array_equal(d.triangles, m.triangles)
print(m)" ${folder}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed module failed: ${status}")
endif()
if(NOT EXISTS ${WORK_DIR}/bin/isoweaver)
  message(FATAL_ERROR "the command is not installed beside the module")
endif()

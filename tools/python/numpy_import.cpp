#include "tools/python/numpy_import.h"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

// The interpreter the build found (CMake sets both).
#ifndef ISOWEAVER_PYTHON_EXECUTABLE
#error "ISOWEAVER_PYTHON_EXECUTABLE names the interpreter the module is built for"
#endif
#if !defined(ISOWEAVER_PYTHON_VERSION) || !defined(ISOWEAVER_NUMPY_VERSION)
#error "ISOWEAVER_PYTHON_VERSION and ISOWEAVER_NUMPY_VERSION are the versions it was built with"
#endif

namespace py = pybind11;

namespace iw::python {

void RequireNumpy() {
  try {
    py::module_::import("numpy");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;  // KeyboardInterrupt and the like go on
    py::module_ sys = py::module_::import("sys");
    std::string running = py::str(sys.attr("executable")).cast<std::string>();
    if (running.empty()) running = "(unknown)";
    std::string version = py::str(sys.attr("version")).cast<std::string>();
    version = version.substr(0, version.find(' '));  // "3.11.2 (main, ...": the number
    // The module's init turns a std::exception into an ImportError with its text
    // (a Python error it would bury under "initialization failed").
    throw std::runtime_error("isoweaver needs numpy, and this interpreter, " + running +
                             " (Python " + version + "), cannot import it (" +
                             py::str(e.value()).cast<std::string>() +
                             "). The module was built for " ISOWEAVER_PYTHON_EXECUTABLE
                             " (Python " ISOWEAVER_PYTHON_VERSION ", numpy " ISOWEAVER_NUMPY_VERSION
                             "): run it with that interpreter, or in a virtual environment made "
                             "by " ISOWEAVER_PYTHON_EXECUTABLE " -m venv --system-site-packages.");
  }
}

}  // namespace iw::python

#include "tools/python/python_function.h"

#include <atomic>
#include <limits>

#include "platform/platform.h"

namespace iw::python {
namespace {

PyObject* g_callable = nullptr;
std::atomic<bool> g_error_kept{false};
PyObject* g_error_type = nullptr;
PyObject* g_error_value = nullptr;
PyObject* g_error_trace = nullptr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A thread of the meshers (one that Python does not know) makes its thread
// state on its first call of f and keeps it, without the lock, until the thread
// ends: one state per worker, not one per call.
struct KeptThreadState {
  bool made = false;
  PyGILState_STATE state = PyGILState_UNLOCKED;
  PyThreadState* saved = nullptr;  // the state while the lock is not held
  ~KeptThreadState() {
    if (!made) return;
    PyEval_RestoreThread(saved);
    PyGILState_Release(state);  // the last release deletes the state
  }
};

thread_local KeptThreadState t_kept;
thread_local int t_calls = 0;  // calls of f in progress on this thread

// Holds the interpreter lock for one call of f on any thread.
class CallLock {
 public:
  CallLock() {
    if (t_kept.made) {
      PyEval_RestoreThread(t_kept.saved);
      kept_ = true;
    } else if (PyGILState_GetThisThreadState() == nullptr) {
      t_kept.state = PyGILState_Ensure();
      t_kept.made = true;
      kept_ = true;
    } else {
      state_ = PyGILState_Ensure();  // a thread of Python's own (the quality trace)
    }
  }
  ~CallLock() {
    if (kept_)
      t_kept.saved = PyEval_SaveThread();
    else
      PyGILState_Release(state_);
  }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

 private:
  bool kept_ = false;
  PyGILState_STATE state_ = PyGILState_UNLOCKED;
};

void ClearKeptError() {
  Py_CLEAR(g_error_type);
  Py_CLEAR(g_error_value);
  Py_CLEAR(g_error_trace);
  g_error_kept.store(false);
}

}  // namespace

void BeginPythonCalls(PyObject* callable) {
  ClearKeptError();
  g_callable = callable;
}

void EndPythonCalls() { g_callable = nullptr; }

void KeepRunError() {
  if (g_error_kept.load()) {
    PyErr_Clear();
  } else {
    PyErr_Fetch(&g_error_type, &g_error_value, &g_error_trace);
    PyErr_NormalizeException(&g_error_type, &g_error_value, &g_error_trace);
    if (g_error_trace && g_error_value) PyException_SetTraceback(g_error_value, g_error_trace);
    g_error_kept.store(true);
  }
  RaiseStopRequest();
}

bool RunErrorKept() { return g_error_kept.load(); }

bool InPythonCall() { return t_calls > 0; }

bool RestoreRunError() {
  if (!g_error_kept.load()) return false;
  PyErr_Restore(g_error_type, g_error_value, g_error_trace);  // steals the references
  g_error_type = g_error_value = g_error_trace = nullptr;
  g_error_kept.store(false);
  return true;
}

double ISOWEAVER_CALL PythonFunction(double x, double y, double z) {
  if (g_error_kept.load(std::memory_order_relaxed) || !g_callable) return kNaN;
  CallLock lock;
  if (g_error_kept.load()) return kNaN;
  PyObject* args[3] = {PyFloat_FromDouble(x), PyFloat_FromDouble(y), PyFloat_FromDouble(z)};
  PyObject* result = nullptr;
  if (args[0] && args[1] && args[2]) {
    ++t_calls;
    result = PyObject_Vectorcall(g_callable, args, 3, nullptr);
    --t_calls;
  }
  for (PyObject* a : args) Py_XDECREF(a);
  if (!result) {
    KeepRunError();
    return kNaN;
  }
  double value;
  if (PyFloat_CheckExact(result)) {
    value = PyFloat_AS_DOUBLE(result);
  } else {
    value = PyFloat_AsDouble(result);
    if (value == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "f(x, y, z) must return a number, not %.200s",
                   Py_TYPE(result)->tp_name);
      KeepRunError();
      value = kNaN;
    }
  }
  Py_DECREF(result);
  return value;
}

}  // namespace iw::python

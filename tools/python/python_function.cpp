#include "tools/python/python_function.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <limits>
#include <string>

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

namespace {

namespace py = pybind11;

std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(a.shape(d));
  }
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// out[0 ... count - 1] from f's result; false with a TypeError set when it is
// not an array of numbers of shape (count,).
bool TakeResult(PyObject* result, std::size_t count, double* out) {
  using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
  const std::string type = Py_TYPE(result)->tp_name;
  const std::string wanted = "(" + std::to_string(count) + ",)";
  // As numpy takes it, then its numbers as float64: bool, integers and floats
  // of any size are numbers; strings, complex numbers and objects are not.
  py::array values = py::array::ensure(py::handle(result));
  const char kind = values ? values.dtype().kind() : 'O';
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError,
                 "f(x, y, z) must return an array of numbers of the shape of x, y and z, %s, "
                 "not %.200s",
                 wanted.c_str(), type.c_str());
    return false;
  }
  if (values.ndim() != 1 || static_cast<std::size_t>(values.shape(0)) != count) {
    PyErr_Format(PyExc_TypeError,
                 "f(x, y, z) returned %.200s of shape %s; the shape of x, y and z, %s, is needed",
                 type.c_str(), ShapeText(values).c_str(), wanted.c_str());
    return false;
  }
  Doubles doubles = Doubles::ensure(values);
  if (!doubles) throw py::error_already_set();
  std::memcpy(out, doubles.data(), count * sizeof(double));
  return true;
}

// One call of f on count points, the interpreter lock taken for it.
bool CallVectorized(std::size_t count, const double* x, const double* y, const double* z,
                    double* out) {
  if (g_error_kept.load(std::memory_order_relaxed) || !g_callable) return false;
  CallLock lock;
  if (g_error_kept.load()) return false;
  bool ok = false;
  try {
    const auto n = static_cast<py::ssize_t>(count);
    py::array_t<double> ax(n), ay(n), az(n);
    std::memcpy(ax.mutable_data(), x, count * sizeof(double));
    std::memcpy(ay.mutable_data(), y, count * sizeof(double));
    std::memcpy(az.mutable_data(), z, count * sizeof(double));
    PyObject* args[3] = {ax.ptr(), ay.ptr(), az.ptr()};
    ++t_calls;
    PyObject* result = PyObject_Vectorcall(g_callable, args, 3, nullptr);
    --t_calls;
    if (result) {
      ok = TakeResult(result, count, out);
      Py_DECREF(result);
    }
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  }
  if (!ok) KeepRunError();
  return ok;
}

// Points per call of f at most. Each array of a call (x, y, z, the result and
// numpy's temporaries in f) is then below the C library's threshold for blocks
// mapped on their own (128 KiB): numpy's arrays come from memory the process
// already has instead of fresh pages (a plane of 640^2 corners per call spent
// most of its time in page faults), and stay in the caches.
constexpr std::size_t kPiecePoints = 12 * 1024;

// Calls of f in flight at most: numpy releases the interpreter lock inside
// its loops, so two calls overlap; more only queue for the lock between
// numpy's operations (each takes it again), which slows all of them.
constexpr int kCallsInFlight = 2;
std::mutex g_gateLock;
std::condition_variable g_gateWake;
int g_inFlight = 0;

class CallGate {
 public:
  CallGate() {
    std::unique_lock<std::mutex> hold(g_gateLock);
    g_gateWake.wait(hold, [] { return g_inFlight < kCallsInFlight; });
    ++g_inFlight;
  }
  ~CallGate() {
    {
      std::lock_guard<std::mutex> hold(g_gateLock);
      --g_inFlight;
    }
    g_gateWake.notify_one();
  }
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;
};

bool EvaluateVectorized(void*, std::size_t count, const double* x, const double* y,
                        const double* z, double* out) {
  CallGate gate;
  for (std::size_t at = 0; at < count; at += kPiecePoints) {
    const std::size_t piece = std::min(kPiecePoints, count - at);
    if (!CallVectorized(piece, x + at, y + at, z + at, out + at)) {
      std::fill(out, out + count, kNaN);
      return false;
    }
  }
  return true;
}

const BatchFunction kVectorized{&EvaluateVectorized, nullptr};

}  // namespace

const BatchFunction* VectorizedBatch() { return &kVectorized; }

double ISOWEAVER_CALL VectorizedPointFunction(double x, double y, double z) {
  double value;
  EvaluateVectorized(nullptr, 1, &x, &y, &z, &value);
  return value;
}

}  // namespace iw::python

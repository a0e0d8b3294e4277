// The Python module isoweaver: the four work methods on a formula, a catalog
// surface, a compiled function or a Python callable; the mesh as numpy arrays,
// its files, quality trace, angle histogram and run report.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/angle_histogram.h"
#include "analysis/quality_trace.h"
#include "analysis/report_lines.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "surface/mesh_view.h"
#include "surface/run_state.h"
#include "tools/isoweaver/cli_options.h"
#include "tools/isoweaver/formula_function.h"
#include "tools/isoweaver/mesh_files.h"
#include "tools/isoweaver/method_run.h"
#include "tools/isoweaver/progress_display.h"
#include "tools/isoweaver/surface_catalog.h"
#include "tools/python/distributed_bindings.h"
#include "tools/python/numpy_import.h"
#include "tools/python/python_function.h"

namespace py = pybind11;

namespace iw::python {
namespace {

using cli::ParamRange;

// One run at a time exists in the process: the formula, the Python callable,
// the stop request and the meshers' tables are process-wide. Runs and quality
// traces take this lock; they wait for it without the interpreter lock, which a
// run in work may need.
std::mutex g_run_mutex;

// Kept per thread because only the holder would wait for itself; a call from another thread simply
// waits its turn.
thread_local bool t_holds_run = false;  // this thread holds g_run_mutex

// Must be made with the interpreter lock held. Declare it before the ActiveFunction, RunRecords
// and observer of a run: objects are destroyed in reverse order, so those end while the run is
// still locked.
class RunLock {
 public:
  RunLock() {
    // f and the progress callback run while the run holds the lock and waits
    // for them: a run or trace from there would wait for itself.
    if (t_holds_run || InPythonCall())
      throw std::runtime_error(
          "isoweaver: mesh() and quality() cannot be called from f or from progress");
    // The scope ends after the mutex is taken, so the interpreter lock is taken back while the
    // mutex is held. That cannot deadlock, as no RunLock waits for the mutex with the interpreter
    // lock in hand.
    py::gil_scoped_release release;
    lock_ = std::unique_lock<std::mutex>(g_run_mutex);
    t_holds_run = true;
  }
  // The flag is cleared first; the mutex is given up after this body, when lock_ is destroyed.
  ~RunLock() { t_holds_run = false; }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Releases the working records of a run on every way out of mesh().
class RunRecords {
 public:
  explicit RunRecords(RunState* run) : run_(run) {}
  ~RunRecords() { Release(); }
  RunRecords(const RunRecords&) = delete;
  RunRecords& operator=(const RunRecords&) = delete;
  // May be called more than once: the pointer is cleared, so the destructor does nothing after an
  // explicit call. The interpreter lock must be held, since it is released and taken back here.
  void Release() {
    if (!run_) return;
    py::gil_scoped_release release;
    cli::ReleaseRunRecords(run_);
    run_ = nullptr;
  }

 private:
  RunState* run_;
};

// The exception classes of the module, made at import.
PyObject* g_mesh_error = nullptr;
PyObject* g_formula_error = nullptr;

// Makes the exception object first, so that it can carry the reason as an attribute, and then sets
// that very object as the pending error. The text doubles as the message.
[[noreturn]] void ThrowMeshError(const char* reason) {
  py::object error = py::reinterpret_borrow<py::object>(g_mesh_error)(reason);
  error.attr("reason") = reason;
  PyErr_SetObject(g_mesh_error, error.ptr());
  throw py::error_already_set();
}

// Works like ThrowMeshError, with the place of the error, the formula and the parser's own message
// as attributes.
[[noreturn]] void ThrowFormulaError(const std::string& formula, const cli::FormulaError& e) {
  // The description may end in line breaks, which do not belong in an exception's message.
  std::string text = cli::DescribeFormulaError(formula, e);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  py::object error = py::reinterpret_borrow<py::object>(g_formula_error)(text);
  error.attr("position") = e.position;
  error.attr("formula") = formula;
  error.attr("parser_message") = e.message;
  PyErr_SetObject(g_formula_error, error.ptr());
  throw py::error_already_set();
}

// ---- The function -----------------------------------------------------------------

// Where f comes from, kept with the mesh for its quality trace.
struct FunctionSource {
  // kCompiled is the default, so ResolveFunction sets no kind for catalog surfaces and addresses.
  enum class Kind { kFormula, kCompiled, kPython, kVectorized } kind = Kind::kCompiled;
  std::string formula;                  // kFormula
  ImplicitFunction compiled = nullptr;  // kCompiled: a catalog surface or an address
  // A counted reference: it keeps the callable alive as long as the mesh, so quality() can call it
  // long after the run. Copies of the struct therefore need the interpreter lock.
  py::object callable;                  // kPython, kVectorized
  std::string text;                     // the report's function line
};

// Makes source the function of the process for one run or trace; the lock of
// the run is held and so is the interpreter lock.
class ActiveFunction {
 public:
  // Keeps a reference to source, which must outlive this object.
  explicit ActiveFunction(const FunctionSource& source) : source_(source) {
    if (source.kind == FunctionSource::Kind::kFormula) cli::SetActiveFormula(source.formula);
    // Called for every kind of f, with null when there is no callable, so that EndPythonCalls in
    // the destructor has its partner in each case.
    BeginPythonCalls(source.callable ? source.callable.ptr() : nullptr);
  }
  ~ActiveFunction() { EndPythonCalls(); }
  ActiveFunction(const ActiveFunction&) = delete;
  ActiveFunction& operator=(const ActiveFunction&) = delete;

  // The formula and the Python kinds return fixed functions that work on the process-wide f set by
  // the constructor, so the pointer means this source only while the object lives.
  ImplicitFunction function() const {
    switch (source_.kind) {
      case FunctionSource::Kind::kFormula:
        return cli::FormulaFunction;
      case FunctionSource::Kind::kPython:
        return PythonFunction;
      case FunctionSource::Kind::kVectorized:
        return VectorizedPointFunction;
      case FunctionSource::Kind::kCompiled:
        break;
    }
    return source_.compiled;
  }
  // f at many points per call, for the methods that batch; null but for a
  // vectorised callable.
  const BatchFunction* batch() const {
    return source_.kind == FunctionSource::Kind::kVectorized ? VectorizedBatch() : nullptr;
  }

 private:
  const FunctionSource& source_;
};

std::string TypeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// A ctypes function pointer declared as double f(double, double, double) is
// taken by its address, so that it runs without the interpreter lock.
ImplicitFunction CtypesAddress(py::handle f) {
  // Returns null whenever f is not a ctypes function of exactly the needed signature. That is no
  // error: ResolveFunction then treats f as an ordinary Python callable.
  py::module_ ctypes = py::module_::import("ctypes");
  if (!py::isinstance(f, ctypes.attr("_CFuncPtr"))) return nullptr;
  py::object c_double = ctypes.attr("c_double");
  py::object argtypes = f.attr("argtypes");
  // Both the result and the three arguments must be c_double itself. A function declared otherwise
  // would be called with the wrong argument passing if its bare address were used.
  if (!py::object(f.attr("restype")).is(c_double) || argtypes.is_none() || py::len(argtypes) != 3)
    return nullptr;
  for (py::handle a : argtypes)
    if (!a.is(c_double)) return nullptr;
  py::object address = ctypes.attr("cast")(f, ctypes.attr("c_void_p")).attr("value");
  // ctypes gives None as the value of a null pointer.
  if (address.is_none()) return nullptr;
  return reinterpret_cast<ImplicitFunction>(address.cast<std::uintptr_t>());
}

// How the report names a compiled function: by its address.
std::string CompiledText(ImplicitFunction function) {
  char text[64];
  std::snprintf(text, sizeof text, "compiled function at 0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(function)));
  return text;
}

// Tries the kinds of f in a fixed order: vectorised callable, text, integer address, compiled
// function inside a callable, plain Python callable. An object that fits several is taken as the
// first, and one that fits none raises TypeError. It runs before the run lock is taken, so a bad f
// is reported without waiting for another run.
FunctionSource ResolveFunction(py::handle f, bool vectorized = false) {
  FunctionSource source;
  if (vectorized) {
    // No compiled address is looked for in this branch, since f is to be called with whole arrays.
    if (py::isinstance<py::str>(f) || !PyCallable_Check(f.ptr()))
      throw py::type_error("vectorized=True needs a Python callable f(x, y, z) on arrays, not " +
                           TypeName(f));
    source.kind = FunctionSource::Kind::kVectorized;
    source.callable = py::reinterpret_borrow<py::object>(f);
    // Functions have a __qualname__, instances with a __call__ usually do not; those are named by
    // their type.
    py::object name = py::getattr(f, "__qualname__", py::none());
    source.text = "Python function " +
                  (name.is_none() ? TypeName(f) : py::str(name).cast<std::string>()) +
                  " (vectorized)";
    return source;
  }
  if (py::isinstance<py::str>(f)) {
    const std::string text = f.cast<std::string>();
    // A catalog name is tried before the formula parser, so "torus" is the built-in surface and
    // any other text has to parse.
    if (const cli::CatalogSurface* s = cli::FindSurface(text)) {
      source.compiled = s->function;
      source.text = std::string(s->name) + ": " + s->formula;
      return source;
    }
    cli::FormulaError error;
    if (!cli::CheckFormula(text, &error)) ThrowFormulaError(text, error);
    source.kind = FunctionSource::Kind::kFormula;
    source.formula = text;
    source.text = text;
    return source;
  }
  // bool is a subclass of int, so without the first test True would become the address 1. The
  // index test lets numpy integers in, and an object that is also callable is left to the branch
  // below.
  if (!PyBool_Check(f.ptr()) && (PyLong_Check(f.ptr()) || PyIndex_Check(f.ptr())) &&
      !PyCallable_Check(f.ptr())) {
    // PyNumber_Index returns a new reference, which steal takes over without counting it again.
    py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(f.ptr()));
    if (!value) throw py::error_already_set();
    int overflow = 0;
    const long long address = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // Null, negative numbers and numbers beyond 64 bits signed cannot be used as an address. Other
    // numbers are taken as they are, since nothing here can tell whether a function lies there.
    if (overflow != 0 || address <= 0)
      throw py::value_error("f: " + py::str(value).cast<std::string>() +
                            " is not the address of a compiled function");
    source.compiled = reinterpret_cast<ImplicitFunction>(static_cast<std::uintptr_t>(address));
    source.text = CompiledText(source.compiled);
    return source;
  }
  if (PyCallable_Check(f.ptr())) {
    // A numba cfunc carries its ctypes function pointer as .ctypes.
    ImplicitFunction address = CtypesAddress(f);
    // The object's own pointer is tried first, then the one it carries.
    if (!address && py::hasattr(f, "ctypes")) address = CtypesAddress(f.attr("ctypes"));
    if (address) {
      source.compiled = address;
      source.text = CompiledText(address);
      return source;
    }
    // A ctypes function with another signature ends up here too and is called through Python.
    source.kind = FunctionSource::Kind::kPython;
    source.callable = py::reinterpret_borrow<py::object>(f);
    py::object name = py::getattr(f, "__qualname__", py::none());
    source.text =
        "Python function " + (name.is_none() ? TypeName(f) : py::str(name).cast<std::string>());
    return source;
  }
  throw py::type_error(
      "f must be a formula, a catalog surface name, the address of a compiled function "
      "double f(double, double, double) or a callable f(x, y, z), not " +
      TypeName(f));
}

// ---- The parameters -----------------------------------------------------------------

// An integer within range, of any size the range allows.
std::int64_t RangedInteger(py::handle value, const char* name, ParamRange range,
                           const char* label) {
  // Accepts whatever has __index__, such as numpy integers, and also True, which counts as 1. A
  // float is refused even when it is whole, so 160.0 raises TypeError.
  if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
    throw py::type_error(std::string(name) + ": an integer is needed, not " + TypeName(value));
  py::int_ index = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // On overflow v is -1, which could lie inside a range, so the flag is tested as well. The
  // message prints the original Python integer and so shows even a huge value correctly.
  if (overflow != 0 || v < range.low || v > range.high)
    throw py::value_error(std::string(name) + ": " + py::str(index).cast<std::string>() +
                          " is outside the range " + std::to_string(range.low) + " ... " +
                          std::to_string(range.high) + " of " + label);
  return v;
}

// For ranges that fit in 32 bits signed. The seed, which goes up to 4294967295, calls
// RangedInteger itself and is converted to an unsigned number.
std::int32_t IntegerParam(py::handle value, const char* name, ParamRange range, const char* label) {
  return static_cast<std::int32_t>(RangedInteger(value, name, range, label));
}

// Text goes through the command's own parser, so names mean the same here as on the command line;
// other values must be integers from 0 to 3.
std::int32_t MethodParam(py::handle method) {
  if (py::isinstance<py::str>(method)) {
    const std::string text = method.cast<std::string>();
    const int m = cli::ParseMethod(text);
    if (m < 0)
      throw py::value_error("method: unknown method \"" + text +
                            "\"; use 0 ... 3 or random, numeric, exhaustive, marching");
    return m;
  }
  return IntegerParam(method, "method", ParamRange{0, 3}, "the work method");
}

void AreaParam(py::handle area, ParamBlock* params) {
  // A str is a sequence as well: "sphere" has six elements and would otherwise be read as six
  // numbers.
  if (py::isinstance<py::str>(area) || !PySequence_Check(area.ptr()) || py::len(area) != 6)
    throw py::value_error("area: six numbers are needed: xmin, xmax, ymin, ymax, zmin, zmax");
  double box[6];
  py::sequence values = py::reinterpret_borrow<py::sequence>(area);
  for (int i = 0; i < 6; ++i) {
    py::handle v = values[i];
    const double d = PyFloat_AsDouble(v.ptr());
    // -1.0 is both a legal coordinate and PyFloat_AsDouble's sign of failure, so only the pending
    // error tells them apart. It is cleared because a TypeError with its own text replaces it.
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      throw py::type_error("area: a number is needed, not " + TypeName(v));
    }
    box[i] = d;
  }
  // The six numbers are judged together, so a min that is not below its max is found here rather
  // than in the loop.
  const std::string problem = cli::SetArea(box, params);
  if (!problem.empty()) throw py::value_error("area: " + problem);
}

// ---- Progress -------------------------------------------------------------------------

// The run's notifications to a Python callable progress(percent, triangles,
// vertices) on the calling thread, at most every 50 ms; or, for progress=True, a
// bar on standard error (tqdm when it is installed, else the command's line).
class PythonProgress : public cli::RunObserver {
 public:
  // percentage tells whether the method reports a share of its work; otherwise the bar shows the
  // triangle count and a callable gets None. The constructor needs the interpreter lock.
  PythonProgress(py::object progress, bool percentage) : percentage_(percentage) {
    state_.percentage = percentage;
    // With None or False neither bar_ nor callback_ is set, and Tick returns before it touches
    // Python.
    if (progress.is_none() || progress.is(py::bool_(false))) return;
    if (!progress.is(py::bool_(true))) {
      callback_ = progress;
      return;
    }
    bar_ = true;
    try {
      py::object tqdm = py::module_::import("tqdm").attr("tqdm");
      tqdm_ = percentage ? tqdm(py::arg("total") = 100, py::arg("unit") = "%",
                                py::arg("desc") = "isoweaver")
                         : tqdm(py::arg("unit") = " triangles", py::arg("desc") = "isoweaver");
    } catch (py::error_already_set&) {
      // Any failure to import tqdm or to make its bar leads to the plain line, not just a missing
      // package.
      tqdm_ = py::none();
    }
  }
  // Closes the bar on every way out, also after an error. An exception from close is dropped
  // because a destructor must not throw.
  ~PythonProgress() override {
    if (!tqdm_.is_none()) {
      try {
        tqdm_.attr("close")();
      } catch (py::error_already_set&) {
      }
    }
  }

  // The position walks through 0, 2, 4 ... 100 and then back to 0, as (100 + 2) % 102 is 0. Like
  // Progress and Counts, this just notes the new state; Python is reached from Tick.
  void Pulse() override {
    state_.position = (state_.position + 2) % 102;
    changed_ = true;
  }
  void Progress(int percent) override {
    // Held within 0 ... 100, so that the bar and the callable never see a share outside it.
    state_.position = std::clamp(percent, 0, 100);
    changed_ = true;
  }
  void Counts(std::int64_t triangles, std::int64_t vertices) override {
    state_.triangles = triangles;
    state_.vertices = vertices;
    changed_ = true;
  }
  void Tick(std::uint32_t elapsedMs) override {
    state_.elapsedMs = elapsedMs;
    // Nothing is reported while nothing has changed, when no one listens, or once an error is
    // kept, so a callable that raised is not called again while the run winds down.
    if (!changed_ || (!bar_ && !callback_) || RunErrorKept()) return;
    // The first report goes out at once and later ones at least 50 ms apart. A change that comes
    // too soon is not lost: changed_ stays set and a later Tick or Finish shows it.
    if (called_ && elapsedMs - lastMs_ < 50) return;
    lastMs_ = elapsedMs;
    Report();
  }

  // The final counts of a run that ended well: a last call, and the bar's end.
  void Finish(std::int64_t triangles, std::int64_t vertices, std::uint32_t elapsedMs) {
    state_.triangles = triangles;
    state_.vertices = vertices;
    state_.elapsedMs = elapsedMs;
    // The last notification may have stopped short of 100.
    if (percentage_) state_.position = 100;
    // Bypasses the 50 ms limit, so the final counts are reported even right after another report.
    if (bar_ || callback_) Report();
    // The plain line is rewritten in place with a carriage return, so it needs a line break before
    // other output follows.
    if (bar_ && tqdm_.is_none() && called_) {
      py::gil_scoped_acquire gil;
      py::module_::import("sys").attr("stderr").attr("write")("\n");
    }
  }

 private:
  // Called both from inside the run, where the interpreter lock is released, and from Finish,
  // where it is held; gil_scoped_acquire works in both cases.
  void Report() {
    changed_ = false;
    called_ = true;
    py::gil_scoped_acquire gil;
    try {
      if (callback_) {
        py::object percent = percentage_ ? py::object(py::int_(state_.position)) : py::none();
        callback_(percent, state_.triangles, state_.vertices);
      } else if (!tqdm_.is_none()) {
        if (percentage_) {
          // tqdm's counter is set outright instead of through update(), which would need the
          // difference from the last report.
          tqdm_.attr("n") = state_.position;
        } else {
          tqdm_.attr("n") = state_.triangles;
        }
        // refresh=False holds back the redraw, so the new count and the new text appear together
        // in the single refresh below.
        tqdm_.attr("set_postfix_str")("triangles " + std::to_string(state_.triangles) +
                                          ", vertices " + std::to_string(state_.vertices),
                                      py::arg("refresh") = false);
        tqdm_.attr("refresh")();
      } else {
        // Python's sys.stderr rather than the C stream, so a notebook or a redirected stream
        // receives the line.
        py::object err = py::module_::import("sys").attr("stderr");
        err.attr("write")("\r" + cli::FormatProgressLine(state_, 30));
        err.attr("flush")();
      }
    } catch (py::error_already_set& e) {
      // The exception must not travel through the run's C++ code. It is put back as the pending
      // error and kept; stopRequested then sees it and stops the run, and mesh() raises it once
      // the workers have ended.
      e.restore();
      KeepRunError();
    }
  }

  bool percentage_;
  py::object callback_;
  bool bar_ = false;
  py::object tqdm_ = py::none();
  cli::ProgressState state_;
  // changed_ means there is something new to show; called_ means a report has been made, without
  // which lastMs_ has no meaning.
  bool changed_ = false, called_ = false;
  std::uint32_t lastMs_ = 0;
};

// ---- The mesh ---------------------------------------------------------------------------

// A block of the platform's allocator: the mesh's own, or stores it took over.
struct MemBlockFree {
  // Blocks from MemAlloc have to go back through MemFree; the standard delete[] would hand them to
  // the wrong allocator.
  void operator()(void* block) const { MemFree(block); }
};

// Holds all that its methods need, so it does not depend on the run, whose records are gone by the
// time Python sees it. Its Python members mean that it must be destroyed with the interpreter lock
// held.
struct Mesh {
  // Each vertex's position and normal, six doubles: the layout of the
  // exhaustive search's vertex store, which a merged mesh takes over as it is.
  std::unique_ptr<double[], MemBlockFree> vertexData;
  // The order is kept even when reversed is set; the swap is made on the way out, in ArrayOf and
  // in the file writers.
  std::unique_ptr<std::int32_t[], MemBlockFree> triangleData;  // the module's order
  std::int32_t vertexCount = 0, triangleCount = 0;
  bool reversed = false;  // the outward order: each triangle's b and c swapped
  std::int32_t method = 0;
  std::uint32_t timeMs = 0;
  std::int32_t angleDivisions = 18;
  // Made once at the end of the run, because the lines are built from run records that do not
  // outlive it.
  std::vector<std::string> report;
  FunctionSource function;
  py::object seed = py::none();  // the start search's seed (methods 0 and 1), else None
  // The arrays handed out, each made on its first use; the caller's to change.
  py::object vertexArray, normalArray, triangleArray;

  // Points into the mesh's own arrays, so it is valid only as long as they are. A vertex takes 48
  // bytes with its normal at byte 24, a triangle takes 12 bytes. The function is not set here;
  // TraceMesh adds it.
  MeshView View() const {
    MeshView view;
    view.vertexCount = vertexCount;
    view.triangleCount = triangleCount;
    view.vertices = reinterpret_cast<const unsigned char*>(vertexData.get());
    view.vertexStride = 6 * sizeof(double);
    view.positionOffset = 0;
    view.normalOffset = 3 * sizeof(double);
    view.triangles = reinterpret_cast<const unsigned char*>(triangleData.get());
    view.triangleStride = 3 * sizeof(std::int32_t);
    return view;
  }
  bool Reversed() const { return reversed; }
};

// Room for count records of `size` bytes (at least one, so that null means
// only a failure).
template <typename T>
std::unique_ptr<T[], MemBlockFree> Block(std::size_t count) {
  void* block = MemAlloc(sizeof(T) * (count > 0 ? count : 1));
  if (block == nullptr) throw std::bad_alloc();
  return std::unique_ptr<T[], MemBlockFree>(static_cast<T*>(block));
}

// Reads through the view's accessors, so whatever record layout a method uses ends up in the one
// layout of Mesh. Runs without the interpreter lock and must therefore leave the mesh's Python
// members alone.
void CopyMesh(const MeshView& view, bool moduleOrder, Mesh* mesh) {
  const std::size_t v = static_cast<std::size_t>(view.vertexCount);
  const std::size_t t = static_cast<std::size_t>(view.triangleCount);
  mesh->vertexData = Block<double>(6 * v);
  mesh->triangleData = Block<std::int32_t>(3 * t);
  mesh->vertexCount = view.vertexCount;
  mesh->triangleCount = view.triangleCount;
  for (std::size_t i = 0; i < v; ++i) {
    const Vec3 p = view.Position(static_cast<std::int32_t>(i));
    const Vec3 n = view.Normal(static_cast<std::int32_t>(i));
    double* out = &mesh->vertexData[6 * i];
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
    out[3] = n.x, out[4] = n.y, out[5] = n.z;
  }
  for (std::size_t i = 0; i < t; ++i) {
    const MeshTriangle tri = view.Triangle(static_cast<std::int32_t>(i));
    std::int32_t* out = &mesh->triangleData[3 * i];
    out[0] = tri.a, out[1] = tri.b, out[2] = tri.c;
  }
  // Decided on the complete copy, since the winding is judged over the whole mesh. The triangles
  // are not rewritten; the flag alone records the decision.
  mesh->reversed = cli::ReverseForViewers(mesh->View(), moduleOrder);
}

// The mesh of merged stores, which it takes over (they are left empty).
void TakeStores(CubeProcess* stores, bool moduleOrder, Mesh* mesh) {
  // The stores' records are used as arrays of plain numbers from here on, so their layout must be
  // exactly that of vertexData and triangleData.
  static_assert(sizeof(SurfaceVertex) == 6 * sizeof(double) && offsetof(SurfaceVertex, nx) ==
                    3 * sizeof(double), "six doubles: position, normal");
  static_assert(sizeof(SurfaceTriangle) == 3 * sizeof(std::int32_t), "three indices");
  // Nothing is copied: the same blocks change owner, which works because both sides use the
  // platform's allocator. A large merged mesh is thus never held twice.
  mesh->vertexData.reset(reinterpret_cast<double*>(stores->vertices));
  mesh->triangleData.reset(reinterpret_cast<std::int32_t*>(stores->triangles));
  mesh->vertexCount = stores->vertexCount;
  mesh->triangleCount = stores->triangleCount;
  // Without this the owner of the stores would later free the arrays that the mesh now holds.
  stores->vertices = nullptr;
  stores->triangles = nullptr;
  stores->vertexCount = stores->vertexCapacity = 0;
  stores->triangleCount = stores->triangleCapacity = 0;
  // Replaces a missing array by a small block, so the pointers are non-null as after CopyMesh.
  if (mesh->vertexData == nullptr) mesh->vertexData = Block<double>(0);
  if (mesh->triangleData == nullptr) mesh->triangleData = Block<std::int32_t>(0);
  mesh->reversed = cli::ReverseForViewers(mesh->View(), moduleOrder);
}

// The rows x 3 array in *slot, made on the first call from the first three of
// each `stride` elements of data from `column` on (b and c swapped when swap):
// an ordinary C-contiguous, writable array that owns its memory, so that
// changing it changes nothing the mesh's methods read.
template <typename T>
py::object ArrayOf(py::object* slot, const T* data, std::int32_t rows, std::size_t stride,
                   std::size_t column, bool swap = false) {
  // A filled slot is returned as it is, so Python gets the same array object each time, along with
  // any changes the caller made to it.
  if (!*slot) {
    py::array_t<T> array({static_cast<py::ssize_t>(rows), py::ssize_t{3}});
    T* out = array.mutable_data();
    // Vertices and normals share one array of six numbers per row. For normals, column 3 and
    // stride 6 read the elements 3, 4, 5, then 9, 10, 11 and so on.
    const T* in = data + column;
    {
      // The loop touches no Python object, so other Python threads can run during a long copy.
      py::gil_scoped_release release;
      for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r, in += stride, out += 3) {
        out[0] = in[0];
        // With swap a stored triangle 7, 8, 9 comes out as 7, 9, 8: the same corners seen the
        // other way round, with the first one kept.
        out[1] = in[swap ? 2 : 1];
        out[2] = in[swap ? 1 : 2];
      }
    }
    *slot = std::move(array);
  }
  return *slot;
}

// Takes a str or an os.PathLike such as pathlib.Path. It calls Python, so it comes before the
// interpreter lock is released for the writing.
std::string PathText(py::handle path) {
  return py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

// Needs the interpreter lock, so callers leave their release block before they call it.
void ThrowNotWritten(const std::string& path, const std::string& why) {
  PyErr_SetString(PyExc_OSError, (path + " not written: " + why).c_str());
  throw py::error_already_set();
}

py::object g_quality_type;
py::object g_surface_type;

// Evaluates f again at the vertices, so it needs the same set-up as a run: the process-wide lock
// first, then the mesh's function made active. It waits while another thread's run is in work.
QualityTrace TraceMesh(const Mesh& mesh) {
  QualityTrace trace;
  RunLock lock;
  ActiveFunction active(mesh.function);
  MeshView view = mesh.View();
  view.function = active.function();
  {
    py::gil_scoped_release release;
    trace = TraceQuality(view, active.batch());
  }
  // An exception raised by f was kept aside during the trace; it becomes Python's pending error
  // again and is raised here, and the unfinished numbers are dropped.
  if (RestoreRunError()) throw py::error_already_set();
  return trace;
}

py::object Quality(const Mesh& mesh) {
  const QualityTrace trace = TraceMesh(mesh);
  // The order of the values must match the field names given to the Quality type in the module's
  // initialisation.
  return g_quality_type(trace.totalDeviation, trace.averageDeviation, trace.relativeDeviation,
                        trace.surfaceArea);
}

// Without quality this returns the stored lines and does not call f. With it the trace runs anew
// each time, so it can take a while and can raise what f raises.
std::vector<std::string> Report(const Mesh& mesh, bool quality) {
  std::vector<std::string> lines = mesh.report;
  if (quality) {
    const std::vector<std::string> q = QualityTraceLines(TraceMesh(mesh));
    lines.insert(lines.end(), q.begin(), q.end());
  }
  return lines;
}

// None means the angle_divisions given to mesh(), not the fixed default of 18.
std::int32_t Divisions(const Mesh& mesh, py::handle divisions) {
  if (divisions.is_none()) return mesh.angleDivisions;
  return IntegerParam(divisions, "divisions", cli::kAngleDivisionsRange,
                      "the number of angle divisions");
}

py::array_t<std::int32_t> Histogram(const Mesh& mesh, py::handle divisions) {
  // Checked before anything is allocated, so a bad number raises ValueError with nothing to free.
  const std::int32_t bins = Divisions(mesh, divisions);
  AngleHistogram* histogram = MakeAngleHistogram(bins);
  if (!histogram) throw std::bad_alloc();
  {
    py::gil_scoped_release release;
    CountTriangleAngles(mesh.View(), histogram);
  }
  py::array_t<std::int32_t> counts(bins);
  // Copied, because the histogram's own memory is released on the next line and the array goes on
  // to Python.
  std::copy(histogram->counts, histogram->counts + bins, counts.mutable_data());
  ReleaseAngleHistogram(histogram);
  return counts;
}

// ---- mesh() -------------------------------------------------------------------------------

// The workers of a run: threads, or for None the default of the method and f.
  // A Python f runs under the interpreter lock: more workers would only queue for
  // it (15 workers took 16 times as long as one), so the default gives it one. A
  // vectorised f releases the lock inside numpy's loops: two method-2 workers
  // keep two calls in flight (more wait for the lock: 8 took 2 to 3 times as
  // long as 2). Methods 0 and 1 batch it on two workers or more: four share the
  // work between the calls of f (the walk, the triangulation), which at most
  // two of them make at a time (the gyroid at 640 cubes: 1.7 s on 2, 1.5 s on
  // 4, 1.7 s on 8).
std::int32_t ThreadsParam(py::handle threads, const FunctionSource& source, std::int32_t method) {
  // A given count wins over all the defaults below, also for a Python f, where more workers take
  // turns.
  if (!threads.is_none()) return IntegerParam(threads, "threads", cli::kThreadsRange, "Threads");
  if (method == ISOWEAVER_METHOD_MARCHING_TRIANGLES) return 1;
  switch (source.kind) {
    case FunctionSource::Kind::kPython:
      return 1;
    // On one core this gives one worker for method 2 but two for methods 0 and 1, which batch f
    // only from two workers on. On 16 cores it gives two and four.
    case FunctionSource::Kind::kVectorized:
      return method == ISOWEAVER_METHOD_EXHAUSTIVE
                 ? std::min<std::int32_t>(2, cli::AllCores())
                 : std::min<std::int32_t>(4, std::max<std::int32_t>(2, cli::AllCores()));
    default:
      return cli::AllCores();
  }
}

// Checks and converts all arguments first, then takes the run lock, runs the method without the
// interpreter lock, copies the result and releases the run's records. Only then is an error
// raised, whether it came from f, from progress or from a signal, so the workers have ended by
// that time.
std::unique_ptr<Mesh> MeshFunction(py::object f, py::object area, py::object cubes,
                                   py::object method, py::object threads, py::object bounds,
                                   py::object progress, py::object angleDivisions, bool moduleOrder,
                                   py::object seed, bool vectorized) {
  ParamBlock params;
  SetDefaultParams(&params);
  params.runWithDialog = 0;
  FunctionSource source = ResolveFunction(f, vectorized);
  AreaParam(area, &params);
  params.cubeCount =
      static_cast<std::uint32_t>(IntegerParam(cubes, "cubes", cli::kCubesRange, "N (cubes)"));
  params.method = MethodParam(method);
  // AreaBounds reads the parameter block, so the area and the cube count must already be in it.
  params.bounds = bounds.is_none() ? cli::AreaBounds(params)
                                   : IntegerParam(bounds, "bounds", cli::kBoundsRange, "Bounds");
  params.angleDivisions = IntegerParam(angleDivisions, "angle_divisions", cli::kAngleDivisionsRange,
                                       "Number of angle divisions");
  // Comes after the method and the source, on which the default number of workers depends.
  params.threads = ThreadsParam(threads, source, params.method);
  // The seed is drawn here and not left to the run, so that the mesh can name it and the run can
  // be repeated.
  const std::uint32_t runSeed =
      seed.is_none() ? cli::DrawRunSeed()
                     : static_cast<std::uint32_t>(
                           RangedInteger(seed, "seed", cli::kSeedRange, "the start search's seed"));
  // True and False are not callable, so they need a test of their own.
  if (!progress.is_none() && !PyBool_Check(progress.ptr()) && !PyCallable_Check(progress.ptr()))
    throw py::type_error("progress must be None, True, False or a callable, not " +
                         TypeName(progress));

  auto mesh = std::make_unique<Mesh>();
  // The declarations from here to the observer are in a deliberate order. They are undone
  // backwards: the bar is closed, the records are released, the function is retired, and the next
  // run may start last of all.
  RunLock lock;
  ActiveFunction active(source);
  params.function = active.function();
  RunState run;
  run.params = &params;
  // Marks the seed as chosen, whether the caller gave it or it was drawn above.
  run.seedGiven = true;
  run.seed = runSeed;
  run.batch = active.batch();
  RunRecords records(&run);
  // Method 2 is the one that reports a percentage; the others send pulses.
  PythonProgress observer(progress, params.method == ISOWEAVER_METHOD_EXHAUSTIVE);

  // Ctrl-C reaches Python's handler, which only marks it: the check here, on
  // the calling thread, turns it into a KeyboardInterrupt that stops the run.
  std::uint32_t lastCheck = TickCount();
  const auto stopRequested = [&lastCheck]() {
    // Tested first and on each call, as it needs no Python: an error from f or progress stops the
    // run without waiting for the next signal check.
    if (RunErrorKept()) return true;
    const std::uint32_t now = TickCount();
    // Each signal check takes the interpreter lock, which a Python f needs as well, so there is at
    // most one every 20 ms.
    if (now - lastCheck < 20) return false;
    lastCheck = now;
    py::gil_scoped_acquire gil;
    // A result other than 0 means that a signal handler raised. That exception, usually
    // KeyboardInterrupt, is kept like one of f and leaves mesh() by the same way.
    if (PyErr_CheckSignals() != 0) KeepRunError();
    return RunErrorKept();
  };
  cli::MethodRunResult result;
  {
    // Worker threads and the observer take the interpreter lock for themselves when they call
    // Python; holding it here would block them for good.
    py::gil_scoped_release release;
    result = cli::RunMethod(&run, &observer, stopRequested);
  }

  MeshView view;
  // Also points view at the run's result when there is no failure. It is skipped when an error is
  // kept, because that error is raised below and a stopped run's data is of no use.
  const char* failure = RunErrorKept() ? nullptr : cli::MethodRunFailure(&run, result, &view);
  if (!RunErrorKept() && !failure) {
    // Needs the run's records, so it comes before their release.
    mesh->report = cli::MethodRunReportLines(&run, result, source.text);
    {
      py::gil_scoped_release release;
      // The view points into the run's records, which are released a few lines below, so the mesh
      // has to be copied out now.
      CopyMesh(view, moduleOrder, mesh.get());
    }
    // This last call can raise too. Its exception is kept and raised below, so a finished mesh is
    // then dropped.
    observer.Finish(mesh->triangleCount, mesh->vertexCount, result.runTimeMs);
  }
  // Done before anything is raised, so the memory of the run is not held while the exception
  // travels.
  records.Release();
  // A kept exception goes before the mesh error: it is the cause, and a stopped run's empty result
  // merely follows from it.
  if (RestoreRunError()) throw py::error_already_set();
  if (failure) ThrowMeshError(failure);
  mesh->method = params.method;
  mesh->timeMs = result.runTimeMs;
  mesh->angleDivisions = params.angleDivisions;
  // Moved at the very end, as the report above uses its text. The ActiveFunction still refers to
  // source, but its destructor does not read it.
  mesh->function = std::move(source);
  // A seed was drawn for every method, but just these two use it; the others report None.
  if (params.method == ISOWEAVER_METHOD_RANDOM_SEARCH || params.method == ISOWEAVER_METHOD_NUMERIC)
    mesh->seed = py::int_(runSeed);
  return mesh;
}

// ---- For the distributed bindings (distributed_bindings.cpp) ------------------------

// The parameter block of method 2 from mesh()'s arguments.
void ExhaustiveParams(const FunctionSource& source, py::handle area, py::handle cubes,
                      py::handle threads, ParamBlock* params) {
  // Uses the same checks as mesh(), so a bad area, cube count or thread count raises the same
  // error in both. Bounds and the angle divisions stay at their defaults.
  SetDefaultParams(params);
  params->runWithDialog = 0;
  params->method = ISOWEAVER_METHOD_EXHAUSTIVE;
  AreaParam(area, params);
  params->cubeCount =
      static_cast<std::uint32_t>(IntegerParam(cubes, "cubes", cli::kCubesRange, "N (cubes)"));
  params->threads = ThreadsParam(threads, source, ISOWEAVER_METHOD_EXHAUSTIVE);
}

}  // namespace

// Runs like MeshFunction with method 2, but hands the raw stores and edges to take instead of
// making a Mesh. Both are released on return, so take must copy what it wants to keep.
void ScanSlabRange(py::handle f, py::handle area, py::handle cubes, py::handle threads,
                   bool vectorized, std::int32_t firstSlab, std::int32_t endSlab,
                   std::int32_t bandRows, const SlabRangeTaker& take) {
  const FunctionSource source = ResolveFunction(f, vectorized);
  ParamBlock params;
  ExhaustiveParams(source, area, cubes, threads, &params);
  // N cubes have the slabs 1 ... N - 2. For 160 cubes that is 1 ... 158, and endSlab, one past the
  // last, may be 159.
  const std::int32_t slabs = static_cast<std::int32_t>(params.cubeCount) - 2;
  if (firstSlab < 1 || endSlab <= firstSlab || endSlab > slabs + 1)
    throw py::value_error("slabs " + std::to_string(firstSlab) + " ... " +
                          std::to_string(endSlab - 1) + " are not within 1 ... " +
                          std::to_string(slabs) + " of " + std::to_string(params.cubeCount) +
                          " cubes");
  RunLock lock;
  ActiveFunction active(source);
  params.function = active.function();
  RunState run;
  run.params = &params;
  run.batch = active.batch();
  RunRecords records(&run);
  // Freed by hand, so every way out below this point releases it.
  ExhaustiveRangeEdges edges;
  {
    py::gil_scoped_release release;
    // The range is a process-wide setting that the next run of method 2 picks up, so it must be
    // set with the run lock held and right before that run.
    SetExhaustiveSlabRange(firstSlab, endSlab, &edges, bandRows);
    // The result is not looked at: edges.ok tells below whether the range was scanned whole. There
    // is no observer, and nothing but a kept error stops the run, so signals are not checked here.
    cli::RunMethod(&run, nullptr, []() { return RunErrorKept(); });
    // A run refused before it started has not taken the range.
    SetExhaustiveSlabRange(0, 0, nullptr);
  }
  // Looked at before edges.ok, since a run stopped by an exception of f is incomplete as well and
  // would otherwise be reported as lack of memory.
  if (RestoreRunError()) {
    ReleaseExhaustiveRangeEdges(&edges);
    throw py::error_already_set();
  }
  if (!edges.ok || run.cube == nullptr) {
    ReleaseExhaustiveRangeEdges(&edges);
    throw std::bad_alloc();
  }
  // take builds numpy arrays and can throw, so the edges are released before the exception goes
  // on.
  try {
    take(*run.cube, edges);
  } catch (...) {
    ReleaseExhaustiveRangeEdges(&edges);
    throw;
  }
  ReleaseExhaustiveRangeEdges(&edges);
}

// Runs no method. It wraps the merged stores in a RunState that looks like a finished run of
// method 2, so the failure test and the report lines are the same code as for mesh(). f is
// resolved again for the report's text and for a later quality trace; it is not evaluated here.
py::object MergedMesh(py::handle f, py::handle area, py::handle cubes, py::handle threads,
                      bool vectorized, CubeProcess* stores, std::uint32_t timeMs,
                      bool moduleOrder) {
  FunctionSource source = ResolveFunction(f, vectorized);
  ParamBlock params;
  ExhaustiveParams(source, area, cubes, threads, &params);
  RunState run;
  run.params = &params;
  // Borrowed from the caller. There is no RunRecords in this function, as the stores are not its
  // to release.
  run.cube = stores;
  cli::MethodRunResult result;
  result.runTimeMs = timeMs;
  MeshView view;
  // Tested before the stores are taken over, so on failure they are still whole and the caller
  // frees them.
  if (const char* failure = cli::MethodRunFailure(&run, result, &view)) ThrowMeshError(failure);
  auto mesh = std::make_unique<Mesh>();
  // Must come before TakeStores, which sets the counts in the stores to 0.
  mesh->report = cli::MethodRunReportLines(&run, result, source.text);
  {
    py::gil_scoped_release release;
    TakeStores(stores, moduleOrder, mesh.get());
  }
  mesh->method = params.method;
  mesh->timeMs = timeMs;
  mesh->angleDivisions = params.angleDivisions;
  mesh->function = std::move(source);
  return py::cast(std::move(mesh));
}

namespace {

// The signature in the first line is written by hand, as pybind11's own is switched off for
// mesh(). A default changed in m.def must be changed here as well.
const char* const kMeshDoc =
    R"(mesh(f, area=(-4, 4, -4, 4, -4, 4), cubes=160, method="exhaustive", threads=None, bounds=None, progress=None, angle_divisions=18, module_order=False, seed=None, vectorized=False) -> Mesh

Meshes the surface f(x, y, z) = 0 inside the area box with one of the four
work methods and returns the Mesh: vertices on the surface with unit normals
and triangles as vertex-index triples.

f is one of:
  * with vectorized=True, a Python callable f(x, y, z) written with numpy:
    x, y and z are float64 arrays of one shape (1-D, one element per point)
    and f returns an array of that shape, or anything numpy turns into one
    (a list, an array of float32 or int). The module calls it on many points
    at once and uses every value as f gives it, so the mesh is the same, bit
    for bit, as that of the same f called one point at a time. Method 2 calls
    it on the corners of a grid plane, and on the crossed edges of a plane
    together for each bisection step and for the vertex normals, at most 12288
    points per call (rows of corners: a plane takes several calls on large
    grids); the interpreter lock is released between calls, and threads=None
    gives it two workers, which keep two calls in flight while numpy releases
    the lock.
    Methods 0 and 1 on two workers or more (threads=None gives them four)
    call it on the new corners of a wave of up to 4096 cubes of the walk at
    once, then on the crossed edges of groups of neighbouring 16^3 blocks
    together for each bisection step and for the vertex normals; their start
    search, and the walk of threads=1, call it one point at a time. Method 3
    calls it on one point at a time (arrays of shape (1,)). At most two calls
    of f are in flight at a time, whatever the worker count.
    An exception raised by f stops the run and is raised from mesh() once; a
    result of another shape, or one that is not numbers (None, strings,
    complex numbers), raises TypeError naming what came back. NaN is a value
    like any other, taken by each method as from a plain callable;
  * a formula in x, y and z, as the isoweaver command's --expr takes it
    ("4 - x^2 - y^2 - z^2"; + - * / ^, sin cos tan asin acos atan atan2 sinh
    cosh tanh exp ln log log10 sqrt abs sign min max pow ...), evaluated by one
    parser per worker thread; a formula that does not parse raises FormulaError
    (a ValueError) with the position of the error;
  * the name of a catalog surface (surfaces() lists them);
  * the address of a compiled function double f(double x, double y, double z)
    as an int, e.g. ctypes.cast(cfunc, ctypes.c_void_p).value or a numba
    cfunc's .address; a ctypes function declared with c_double restype and
    argtypes, or an object that carries one as .ctypes (a numba cfunc), may be
    given as it is. It runs on every worker thread at once,
    without the interpreter lock, so it must allow calls from several threads;
    an address that is not such a function crashes the process;
  * any Python callable f(x, y, z) -> float. It is called with the interpreter
    lock held: methods 0 to 2 still run the worker threads asked for, but they
    take turns in f, so threads=None gives a Python f one worker.
    An exception raised by f (or a result that is not a number: TypeError)
    stops the run and is raised from mesh() once every worker has ended.

The parameters are those of the module's parameter block, with its defaults:
  area             xmin, xmax, ymin, ymax, zmin, zmax; each min below its max
  cubes            N (cubes): cubes across the x extent of the area, 10 ... 10000
  method           0 "random" (Random search), 1 "numeric" (Numeric method),
                   2 "exhaustive" (Exhaustive search), 3 "marching" (Marching
                   triangles); a number or a name, as the command takes it
  threads          worker threads of methods 0, 1 and 2, 1 ... 100 (method 2: at
                   most cubes - 2); None: all cores for methods 0 to 2 (one for a
                   Python callable; for a vectorised one two for method 2,
                   four for methods 0 and 1), 1 for method 3. Methods 0 and 1 with 2 or
                   more give the vertices and triangles of one worker in an
                   order of the cubes alone, the same for every count: the cubes
                   in blocks of 16 x 16 x 16 (by x, then y, then z index of the
                   block), inside a block by blocks of 4 x 4 x 4 in the same
                   order, inside those by x, then y, then z, each cube's
                   triangles as one worker makes them, the vertices numbered in
                   the order of first use; threads=1 keeps the order of the one
                   worker's walk over the surface
  bounds           Bounds: largest cube index of methods 0 and 1, 10 ... 10000;
                   None: one more than the largest index inside the area, so
                   the surface inside it is never cut. A run that Bounds cut
                   says so in its report ("Clipped by Bounds ...")
  angle_divisions  Number of angle divisions: the default of angle_histogram(),
                   1 ... 180
  seed             the seed of the start search of methods 0 and 1, 0 ... 4294967295:
                   the same seed gives the same mesh, bit for bit; None: drawn from
                   the clock. Mesh.seed and the report's "Seed:" line name the seed
                   used, so any run can be repeated
A value outside its range raises ValueError naming the parameter and the range.

progress: None; a callable progress(percent, triangles, vertices), called on
the calling thread from the run's notifications, at most every 50 ms and once
at the end (percent is 0 ... 100 for method 2 and None, a pulse, for the
others); or True for a progress bar on standard error (tqdm when installed,
else a plain line). An exception raised by it stops the run like one of f.

Winding: triangles are counter-clockwise seen from outside (from the side the
vertex normals point to, toward decreasing f), as mesh libraries and viewers
expect: the cube methods' triangles (0, 1, 2) are reversed, those of marching
triangles (3) kept. module_order=True keeps the module's order instead.

No mesh raises MeshError, whose reason is "Start point not found." (methods 0,
1 and 3 found no start point or seed) or "No data generated." (an empty mesh).
Ctrl-C (KeyboardInterrupt) stops the run: the workers end by themselves and
the interrupt is raised once they all have. One run at a time is in work in the
process; a second thread's mesh() waits for the first.)";

}  // namespace
}  // namespace iw::python

PYBIND11_MODULE(isoweaver, m) {
  using namespace iw;
  using namespace iw::python;
  // Comes first, before any type or default that deals with numpy arrays is set up.
  RequireNumpy();
  m.doc() =
      "Isoweaver: meshes implicit surfaces f(x, y, z) = 0 with the module's four work methods "
      "and returns vertices, normals and triangles as numpy arrays.";
  m.attr("__version__") = ISOWEAVER_VERSION_TEXT;

  // Derives from RuntimeError, so callers that catch that also catch a run without a mesh.
  g_mesh_error = PyErr_NewExceptionWithDoc(
      "isoweaver.MeshError",
      "A run that made no mesh. reason is \"Start point not found.\" or \"No data generated.\"",
      PyExc_RuntimeError, nullptr);
  g_formula_error = PyErr_NewExceptionWithDoc(
      "isoweaver.FormulaError",
      "A formula that does not parse: position (0-based, -1 when unknown), formula and the "
      "parser's message parser_message.",
      PyExc_ValueError, nullptr);
  // Borrowed, so the module takes references of its own and the globals keep theirs for the
  // throwing functions, even if someone deletes the attribute.
  m.attr("MeshError") = py::reinterpret_borrow<py::object>(g_mesh_error);
  m.attr("FormulaError") = py::reinterpret_borrow<py::object>(g_formula_error);
  m.attr("START_POINT_NOT_FOUND") = "Start point not found.";
  m.attr("NO_DATA_GENERATED") = "No data generated.";

  py::object namedtuple = py::module_::import("collections").attr("namedtuple");
  // Fields are filled by position in Quality(), so a change of their order has to be made there
  // too.
  g_quality_type = namedtuple("Quality",
                              "total_deviation average_deviation relative_deviation "
                              "surface_area");
  // namedtuple takes the module name from the calling Python frame, which is not isoweaver here.
  // With the right name, pickle finds the class as isoweaver.Quality.
  g_quality_type.attr("__module__") = "isoweaver";
  g_surface_type = namedtuple("Surface", "name description formula area");
  g_surface_type.attr("__module__") = "isoweaver";
  m.attr("Quality") = g_quality_type;
  m.attr("Surface") = g_surface_type;
  // The types live as long as the interpreter; leak them rather than release
  // them after it has gone.
  static_cast<void>(g_quality_type.inc_ref());
  static_cast<void>(g_surface_type.inc_ref());

  m.def(
      "surfaces",
      []() {
        // Built anew on each call, so a caller may change the list without touching the catalog.
        py::list list;
        for (const cli::CatalogSurface& s : cli::SurfaceCatalog())
          list.append(g_surface_type(
              s.name, s.description, s.formula,
              py::make_tuple(s.area[0], s.area[1], s.area[2], s.area[3], s.area[4], s.area[5])));
        return list;
      },
      "The catalog of surfaces: Surface(name, description, formula, area) each, area the "
      "suggested box (xmin, xmax, ymin, ymax, zmin, zmax). mesh() takes the name or the "
      "formula.");

  // No constructor is registered: Python gets a Mesh from mesh() or from a finished _SlabMerge.
  py::class_<Mesh>(m, "Mesh",
                   "The mesh of one run. vertices, normals and triangles are ordinary numpy "
                   "arrays: C-contiguous, writable, each made on its first use and the same "
                   "array after that, taken as they are by Open3D, meshio or VTK. They are "
                   "yours to change: write(), quality(), angle_histogram(), write_histogram() "
                   "and report() use the mesh as the run made it, whatever the arrays hold "
                   "now.")
      .def_property_readonly(
          "vertices",
          [](Mesh& mesh) {
            return ArrayOf(&mesh.vertexArray, mesh.vertexData.get(), mesh.vertexCount, 6, 0);
          },
          "Vertex positions, V x 3 float64.")
      .def_property_readonly(
          "normals",
          [](Mesh& mesh) {
            // The same array as for the positions, read from column 3, where the normal starts.
            return ArrayOf(&mesh.normalArray, mesh.vertexData.get(), mesh.vertexCount, 6, 3);
          },
          "Unit vertex normals, V x 3 float64, pointing toward decreasing f.")
      .def_property_readonly(
          "triangles",
          [](Mesh& mesh) {
            // The swap is made here, so the numpy array has the outward order while the stored
            // triangles keep the module's.
            return ArrayOf(&mesh.triangleArray, mesh.triangleData.get(), mesh.triangleCount, 3, 0,
                           mesh.reversed);
          },
          "Vertex-index triples, T x 3 int32: counter-clockwise seen from outside unless "
          "mesh() was given module_order=True.")
      .def_property_readonly(
          "method", [](const Mesh& mesh) { return mesh.method; },
          "The work method of the run, 0 ... 3.")
      .def_property_readonly(
          "seed", [](const Mesh& mesh) { return mesh.seed; },
          "The seed of the run's start search (methods 0 and 1): mesh(..., seed=m.seed) "
          "repeats the run; None for methods 2 and 3.")
      .def_property_readonly(
          "time_ms", [](const Mesh& mesh) { return mesh.timeMs; },
          "The run's time in milliseconds, as the run report gives it.")
      .def_property_readonly(
          "module_order", [](const Mesh& mesh) { return !mesh.Reversed(); },
          "True when triangles holds the module's order (marching triangles, or "
          "module_order=True).")
      .def(
          "write",
          [](const Mesh& mesh, py::object path) {
            const std::string file = PathText(path);
            // Tested before the writer is called, so an unknown extension is a ValueError and
            // creates no file.
            if (cli::FormatOfPath(file) == cli::OutputFormat::kUnknown)
              throw py::value_error(file +
                                    ": unknown format; use a name ending in .tri, .obj, .ply, "
                                    ".stl or .off");
            std::string why;
            bool ok;
            {
              py::gil_scoped_release release;
              // The view gives the module's order and the flag goes along separately, because the
              // .tri format keeps that order while the other formats swap.
              ok = cli::WriteMeshFile(file, mesh.View(), mesh.Reversed(), &why);
            }
            if (!ok) ThrowNotWritten(file, why);
          },
          py::arg("path"),
          "Writes the mesh with the isoweaver command's writers, the format chosen by the "
          "extension: .tri (the module's triangle file, always in the module's order), .obj, "
          ".ply, .stl, .off (in the order of triangles). The file appears only once written "
          "whole. OSError when it cannot be written.")
      .def("quality", &Quality,
           "The approximation-quality trace: Quality(total_deviation, average_deviation, "
           "relative_deviation, surface_area); f is evaluated once at every vertex (a "
           "vectorised f on all of them at once).")
      .def("angle_histogram", &Histogram, py::arg("divisions") = py::none(),
           "Counts of the triangles' interior angles in divisions equal bins over 0 ... 180 "
           "degrees (1 ... 180; None: the run's angle_divisions, 18 by default), int32; they "
           "sum to 3 T.")
      .def(
          "report", &Report, py::arg("quality") = false,
          "The run report's lines, as the isoweaver command prints them: the hyphen line, "
          "Method, Function, Area, N(cubes), Threads, Seed (methods 0 and 1), Triangles, Vertices, "
          "Time [ms]; with "
          "quality=True followed by the four lines of the quality trace (as --quality).")
      .def(
          "write_report",
          [](const Mesh& mesh, py::object path, bool quality) {
            const std::string file = PathText(path);
            // Made while the interpreter lock is held and before the file is opened: with
            // quality=True this calls f, and if f raises nothing is written.
            const std::vector<std::string> lines = Report(mesh, quality);
            std::string why;
            bool ok;
            {
              py::gil_scoped_release release;
              ok = cli::WriteReportFile(file, lines, &why);
            }
            if (!ok) ThrowNotWritten(file, why);
          },
          py::arg("path"), py::arg("quality") = false,
          "Writes report(quality) as a result file (.rsl), as the command's --report.")
      .def(
          "write_histogram",
          [](const Mesh& mesh, py::object path, py::object divisions) {
            const std::string file = PathText(path);
            // Resolved here because it reads a Python object, which is not allowed once the
            // interpreter lock is released below.
            const std::int32_t bins = Divisions(mesh, divisions);
            std::string why;
            bool ok;
            {
              py::gil_scoped_release release;
              ok = cli::WriteAngleHistogramFile(file, mesh.View(), bins, &why);
            }
            if (!ok) ThrowNotWritten(file, why);
          },
          py::arg("path"), py::arg("divisions") = py::none(),
          "Writes angle_histogram(divisions) as a histogram file (.hist), as the command's "
          "--histogram.")
      .def("__repr__", [](const Mesh& mesh) {
        return "<isoweaver.Mesh " + std::to_string(mesh.vertexCount) + " vertices, " +
               std::to_string(mesh.triangleCount) + " triangles, " + ReportMethodText(mesh.method) +
               ">";
      });

  py::options options;  // the docstring of mesh() gives its signature itself
  // Holds until options is destroyed at the end of this function. The methods of Mesh above keep
  // their generated signatures, while the functions added by AddDistributedBindings come without
  // them.
  options.disable_function_signatures();
  // The default objects are made once at import and shared by all calls; the area is a tuple,
  // which no caller can change.
  m.def("mesh", &MeshFunction, py::arg("f"), py::arg("area") = py::make_tuple(-4, 4, -4, 4, -4, 4),
        py::arg("cubes") = 160, py::arg("method") = "exhaustive", py::arg("threads") = py::none(),
        py::arg("bounds") = py::none(), py::arg("progress") = py::none(), py::arg("angle_divisions") = 18,
        py::arg("module_order") = false, py::arg("seed") = py::none(),
        py::arg("vectorized") = false, kMeshDoc);

  // Adds the parts for isoweaver.distributed and sets __path__, which makes this module a package.
  AddDistributedBindings(m);
}

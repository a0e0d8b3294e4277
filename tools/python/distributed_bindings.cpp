// _scan_slabs (the task of one range of slabs) and _SlabMerge (the merge of the
// ranges at the caller), and the submodules' folder.
#include "tools/python/distributed_bindings.h"

#include <dlfcn.h>
#include <pybind11/numpy.h>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "cubes/exhaustive_merge.h"
#include "tools/isoweaver/stream_mesh_file.h"
#include "tools/isoweaver/streamed_run.h"

namespace py = pybind11;

namespace iw::python {
namespace {

// The names of a range's arrays in the dict a task returns.
constexpr const char* kVertices = "vertices";    // V x 6 float64: position, normal
constexpr const char* kTriangles = "triangles";  // T x 3 int32, stored order
// Keys and vertices are parallel arrays: entry e of one belongs to entry e of the other. The
// vertices are row numbers in this part's own vertex array, not in the merged mesh.
constexpr const char* kBoundaryKeys = "boundary_keys";
constexpr const char* kBoundaryVertices = "boundary_vertices";
// The tail is paired in the same way as the boundary.
constexpr const char* kTailKeys = "tail_keys";
constexpr const char* kTailVertices = "tail_vertices";

// Copies the records into a new numpy array that owns its memory, so the array outlives the store
// it came from. One column gives a 1-D array, more columns give rows x columns.
template <typename T>
py::array_t<T> Rows(const void* data, std::int32_t rows, std::int32_t columns) {
  py::array_t<T> array(columns == 1 ? std::vector<py::ssize_t>{rows}
                                    : std::vector<py::ssize_t>{rows, columns});
  // memcpy needs valid pointers even for zero bytes, and the pointer of an empty store may be
  // null.
  if (rows > 0)
    std::memcpy(array.mutable_data(), data,
                sizeof(T) * static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  return array;
}

// The dict is filled inside the callback, while the stores and edges of the range still exist, and
// every array in it is a copy. A range that fails leaves through an exception of ScanSlabRange, so
// no half-filled dict is returned.
py::dict ScanSlabs(py::object f, py::object area, py::object cubes, std::int32_t firstSlab,
                   std::int32_t endSlab, py::object threads, bool vectorized,
                   std::int32_t bandRows) {
  py::dict part;
  ScanSlabRange(f, area, cubes, threads, vectorized, firstSlab, endSlab, bandRows,
                [&](const CubeProcess& cp, const ExhaustiveRangeEdges& edges) {
                  // Rows copies whole records as plain numbers, so a padded or extended record
                  // type has to stop the build here.
                  static_assert(sizeof(SurfaceVertex) == 6 * sizeof(double), "six doubles");
                  static_assert(sizeof(SurfaceTriangle) == 3 * sizeof(std::int32_t), "three ints");
                  part["first_slab"] = firstSlab;
                  part["end_slab"] = endSlab;
                  part[kVertices] = Rows<double>(cp.vertices, cp.vertexCount, 6);
                  part[kTriangles] = Rows<std::int32_t>(cp.triangles, cp.triangleCount, 3);
                  // The edge records mix a 64-bit key with a 32-bit index, so each list is split
                  // into two arrays of one element type.
                  const std::int32_t b = edges.boundary.count;
                  py::array_t<std::uint64_t> bk(b);
                  py::array_t<std::int32_t> bv(b);
                  for (std::int32_t e = 0; e < b; ++e) {
                    bk.mutable_at(e) = edges.boundary.vertices[e].key;
                    bv.mutable_at(e) = edges.boundary.vertices[e].vertex;
                  }
                  py::array_t<std::uint64_t> tk(edges.tailCount);
                  py::array_t<std::int32_t> tv(edges.tailCount);
                  for (std::int32_t e = 0; e < edges.tailCount; ++e) {
                    tk.mutable_at(e) = edges.tail[e].key;
                    tv.mutable_at(e) = edges.tail[e].vertex;
                  }
                  part[kBoundaryKeys] = bk;
                  part[kBoundaryVertices] = bv;
                  part[kTailKeys] = tk;
                  part[kTailVertices] = tv;
                });
  return part;
}

// An array of the part with the given element type and columns, or ValueError.
template <typename T>
py::array_t<T, py::array::c_style> PartArray(const py::dict& part, const char* name,
                                             std::int32_t columns) {
  if (!part.contains(name)) throw py::value_error(std::string("part: no ") + name);
  // ensure converts other element types and layouts where numpy can, and gives an empty handle
  // instead of an exception where it cannot; the next test turns that into a ValueError.
  auto array = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(part[name]);
  // With columns = 6 an array of shape (V, 6) passes, while a flat one of 6 V elements or one of
  // shape (V, 3) is refused.
  if (!array || (columns == 1 ? array.ndim() != 1 : array.ndim() != 2 || array.shape(1) != columns))
    throw py::value_error(std::string("part: ") + name + " has the wrong shape");
  // ScanOfPart narrows the lengths to int32, where a longer array would wrap round.
  if (array.shape(0) > INT32_MAX) throw py::value_error(std::string("part: ") + name + " too long");
  return array;
}

using ScanPointer = std::unique_ptr<ExhaustiveScan, void (*)(ExhaustiveScan*)>;

// The arrays of a part of _scan_slabs, taken with the interpreter lock; the
// scan of the part is then made from them without it.
struct PartArrays {
  // Half-open: the part covers the slabs first ... end - 1.
  std::int32_t first = 0, end = 0;
  py::array_t<double, py::array::c_style> vertices;
  py::array_t<std::int32_t, py::array::c_style> triangles, bv, tv;
  py::array_t<std::uint64_t, py::array::c_style> bk, tk;
};

// Works on Python objects throughout, so the interpreter lock must be held. A missing first_slab
// or end_slab raises KeyError, a missing array ValueError.
PartArrays ArraysOfPart(const py::dict& part) {
  PartArrays a;
  a.first = py::cast<std::int32_t>(part["first_slab"]);
  a.end = py::cast<std::int32_t>(part["end_slab"]);
  a.vertices = PartArray<double>(part, kVertices, 6);
  a.triangles = PartArray<std::int32_t>(part, kTriangles, 3);
  a.bk = PartArray<std::uint64_t>(part, kBoundaryKeys, 1);
  a.bv = PartArray<std::int32_t>(part, kBoundaryVertices, 1);
  a.tk = PartArray<std::uint64_t>(part, kTailKeys, 1);
  a.tv = PartArray<std::int32_t>(part, kTailVertices, 1);
  return a;
}

// Element i of an array that may lie at any address (Dask hands a part's
// arrays over in the buffer its read filled, at offsets of its own).
template <typename T>
T At(const void* data, std::int32_t i) {
  T value;
  // Copied byte by byte because dereferencing a misaligned T pointer is undefined behaviour.
  std::memcpy(&value, static_cast<const unsigned char*>(data) + sizeof(T) * i, sizeof(T));
  return value;
}

// The scan of a part for a grid of n corners per axis, which must begin at
// nextSlab; ValueError for a part that is not one. Needs no interpreter lock.
ScanPointer ScanOfPart(const PartArrays& a, std::int32_t n, std::int32_t nextSlab) {
  // Parts have to join without a gap or an overlap. The last slab is n - 2, so for n = 160 a part
  // may end at 159 at most. value_error is a plain C++ exception, which pybind11 turns into the
  // Python one later, so it may be thrown without the interpreter lock.
  if (a.first != nextSlab || a.end <= a.first || a.end > n - 1)
    throw py::value_error("part: slabs " + std::to_string(a.first) + " ... " +
                          std::to_string(a.end - 1) + " do not follow slab " +
                          std::to_string(nextSlab - 1));
  const auto v = static_cast<std::int32_t>(a.vertices.shape(0));
  const auto t = static_cast<std::int32_t>(a.triangles.shape(0));
  const auto b = static_cast<std::int32_t>(a.bk.shape(0));
  const auto tail = static_cast<std::int32_t>(a.tk.shape(0));
  // The loops below read both arrays of a pair up to the length of the key array, so a shorter
  // partner would be read past its end.
  if (a.bv.shape(0) != b || a.tv.shape(0) != tail)
    throw py::value_error("part: keys and vertices differ in length");
  ExhaustiveScan* scan = NewMergeInput(n, a.first, a.end, v, t, b, tail);
  if (scan == nullptr) throw std::bad_alloc();
  // Owned from here on, so each throw below also frees the scan.
  ScanPointer owned(scan, &DeleteExhaustiveScan);
  if (v > 0) std::memcpy(scan->vertices, a.vertices.data(), sizeof(SurfaceVertex) * v);
  if (t > 0) std::memcpy(scan->triangles, a.triangles.data(), sizeof(SurfaceTriangle) * t);
  // Mind the field order: BoundaryVertex takes the vertex first and then the key, PlaneEdgeEntry
  // below takes the key first.
  for (std::int32_t i = 0; i < b; ++i)
    scan->boundary[i] =
        BoundaryVertex{At<std::int32_t>(a.bv.data(), i), At<std::uint64_t>(a.bk.data(), i)};
  for (std::int32_t i = 0; i < tail; ++i)
    scan->tail[i] =
        PlaneEdgeEntry{At<std::uint64_t>(a.tk.data(), i), At<std::int32_t>(a.tv.data(), i)};
  // Indices that point outside the part's vertices would corrupt the mesh.
  const auto inRange = [v](std::int32_t index) { return index >= 0 && index < v; };
  // The checks read the scan's own copy, so the values tested are the ones merged even if the
  // numpy arrays change while the interpreter lock is released. With v = 0 any index is refused.
  for (std::int32_t i = 0; i < t; ++i) {
    const SurfaceTriangle& tri = scan->triangles[i];
    if (!inRange(tri.a) || !inRange(tri.b) || !inRange(tri.c))
      throw py::value_error("part: a triangle's vertex is out of range");
  }
  for (std::int32_t i = 0; i < b; ++i)
    if (!inRange(scan->boundary[i].vertex))
      throw py::value_error("part: a boundary vertex is out of range");
  for (std::int32_t i = 0; i < tail; ++i)
    if (!inRange(scan->tail[i].vertex))
      throw py::value_error("part: a tail vertex is out of range");
  return owned;
}

// The merge of the ranges' parts in slab order, at the caller.
class SlabMerge {
 public:
  SlabMerge(py::object f, py::object area, py::object cubes, py::object threads, bool moduleOrder,
            bool vectorized)
      : f_(std::move(f)),
        area_(std::move(area)),
        cubes_(std::move(cubes)),
        threads_(std::move(threads)),
        moduleOrder_(moduleOrder),
        vectorized_(vectorized) {
    // Read before the merge is set up: a failing cast throws out of the constructor, and the
    // destructor does not run then.
    n_ = py::cast<std::int32_t>(cubes_);
    if (!InitExhaustiveRangeMerge(&merge_)) {
      // For the same reason a partly initialised merge is released by hand before the throw.
      ReleaseExhaustiveRangeMerge(&merge_);
      throw std::bad_alloc();
    }
  }
  // After Mesh the stores hold null arrays and zero counts (TakeStores), so the arrays that the
  // Mesh now owns are not freed a second time here.
  ~SlabMerge() { ReleaseExhaustiveRangeMerge(&merge_); }
  SlabMerge(const SlabMerge&) = delete;
  SlabMerge& operator=(const SlabMerge&) = delete;

  std::int32_t nextSlab() const { return merge_.nextSlab; }
  std::int32_t triangleCount() const { return merge_.stores.triangleCount; }
  std::int32_t vertexCount() const { return merge_.stores.vertexCount; }

  void Add(const py::dict& part) {
    if (finished_) throw py::value_error("the merge is finished");
    // Declared before the lock is released, so that the references to the numpy arrays are dropped
    // after it has been taken back. The scan, declared later, is freed while the lock is still
    // released.
    const PartArrays arrays = ArraysOfPart(part);
    py::gil_scoped_release release;
    ScanPointer scan = ScanOfPart(arrays, n_, merge_.nextSlab);
    // pybind11 raises std::bad_alloc as MemoryError.
    if (!AddToExhaustiveRangeMerge(&merge_, scan.get())) throw std::bad_alloc();
  }

  py::object Mesh(std::uint32_t timeMs) {
    // For n = 160 the last slab is 158, so a complete merge has nextSlab at 159.
    if (merge_.nextSlab != n_ - 1)
      throw py::value_error("the parts end at slab " + std::to_string(merge_.nextSlab - 1) +
                            ", not at the last slab " + std::to_string(n_ - 2));
    if (taken_) throw py::value_error("the merge's mesh is taken");
    if (!finished_) {
      py::gil_scoped_release release;
      FinishExhaustiveRangeMerge(&merge_);
      finished_ = true;
    }
    // Set before the call, so a merge gives its mesh once: a call that fails, for example with
    // MeshError for empty stores, uses it up as well.
    taken_ = true;
    return MergedMesh(f_, area_, cubes_, threads_, vectorized_, &merge_.stores, timeMs,
                      moduleOrder_);
  }

 private:
  py::object f_, area_, cubes_, threads_;
  bool moduleOrder_;
  bool vectorized_;
  // Corners per axis, the value of cubes.
  std::int32_t n_ = 0;
  // Once set, Add refuses further parts.
  bool finished_ = false;
  bool taken_ = false;  // the Mesh holds the stores' arrays
  ExhaustiveRangeMerge merge_;
};

// The parts written to a file as they are merged (StreamMeshFile).
class SlabStream {
 public:
  SlabStream(py::object path, std::int32_t cubes, bool moduleOrder) {
    // fspath takes a str or an os.PathLike and raises TypeError for an object that is no path.
    path_ = py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
    n_ = cubes;
    std::string why;
    if (!file_.Open(path_, cubes, moduleOrder, &why)) Fail(why);
  }
  std::int32_t nextSlab() const { return file_.nextSlab(); }
  std::int32_t triangleCount() const { return file_.triangleCount(); }
  std::int32_t vertexCount() const { return file_.vertexCount(); }

  void Add(const py::dict& part) {
    const PartArrays arrays = ArraysOfPart(part);
    std::string why;
    // The outcome is carried out of the inner block because Fail sets a Python error, which needs
    // the interpreter lock back.
    bool ok;
    {
      py::gil_scoped_release release;
      ScanPointer scan = ScanOfPart(arrays, n_, file_.nextSlab());
      ok = file_.Add(scan.get(), &why);
    }
    if (!ok) Fail(why);
  }

  void Finish() {
    std::string why;
    bool ok;
    {
      py::gil_scoped_release release;
      ok = file_.Finish(&why);
    }
    if (!ok) Fail(why);
  }

 private:
  // Sets the OSError as Python's pending error; error_already_set then picks it up and carries it
  // through the C++ frames.
  [[noreturn]] void Fail(const std::string& why) {
    PyErr_SetString(PyExc_OSError, (path_ + " not written: " + why).c_str());
    throw py::error_already_set();
  }

  std::string path_;
  std::int32_t n_ = 0;
  cli::StreamMeshFile file_;
};

// The folder of the submodules: "isoweaver" beside the extension's file.
std::string SubmoduleFolder() {
  // Asks the dynamic loader which shared object contains this very function, so the folder follows
  // the extension wherever it is installed.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&SubmoduleFolder), &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  // A library at /a/b/isoweaver.so gives /a/b/isoweaver; a name without a slash gives ./isoweaver.
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/isoweaver";
}

}  // namespace

// Registers everything on the module itself under names with a leading underscore, for the Python
// code of isoweaver.distributed rather than for users.
void AddDistributedBindings(py::module_& m) {
  m.def("_scan_slabs", &ScanSlabs, py::arg("f"), py::arg("area"), py::arg("cubes"),
        py::arg("first_slab"), py::arg("end_slab"), py::arg("threads") = py::none(),
        py::arg("vectorized") = false, py::arg("band_rows") = 0,
        "The task of isoweaver.distributed: method 2 over the slabs first_slab ... end_slab - 1 "
        "on this process's cores; a dict of the range's vertices, triangles and the edges the "
        "merge needs.");
  py::class_<SlabMerge>(
      m, "_SlabMerge",
      "The merge of the parts of _scan_slabs in slab order (isoweaver.distributed).")
      .def(py::init<py::object, py::object, py::object, py::object, bool, bool>(), py::arg("f"),
           py::arg("area"), py::arg("cubes"), py::arg("threads"), py::arg("module_order"),
           py::arg("vectorized") = false)
      .def("add", &SlabMerge::Add, py::arg("part"))
      .def_property_readonly("next_slab", &SlabMerge::nextSlab)
      .def_property_readonly("triangle_count", &SlabMerge::triangleCount)
      .def_property_readonly("vertex_count", &SlabMerge::vertexCount)
      .def("mesh", &SlabMerge::Mesh, py::arg("time_ms"));
  py::class_<SlabStream>(m, "_SlabStream",
                         "The parts of _scan_slabs written to a binary PLY or STL file in slab "
                         "order (isoweaver.distributed).")
      .def(py::init<py::object, std::int32_t, bool>(), py::arg("path"), py::arg("cubes"),
           py::arg("module_order"))
      .def("add", &SlabStream::Add, py::arg("part"))
      .def_property_readonly("next_slab", &SlabStream::nextSlab)
      .def_property_readonly("triangle_count", &SlabStream::triangleCount)
      .def_property_readonly("vertex_count", &SlabStream::vertexCount)
      .def("finish", &SlabStream::Finish);
  m.def(
      "_stream_cut",
      [](std::int32_t cubes, std::int32_t threads) {
        const cli::StreamCut cut = cli::StreamCutOf(cubes, threads);
        return py::make_tuple(cut.rangeSlabs, cut.bandRows);
      },
      py::arg("cubes"), py::arg("threads"),
      "The command's cut of a streamed run: (slabs per range, rows per band).");
  const std::string folder = SubmoduleFolder();
  py::list path;
  if (!folder.empty()) path.append(folder);
  // An import of isoweaver.distributed searches the __path__ of isoweaver, which an extension
  // module does not have by itself. When the folder is unknown the list stays empty, and the
  // submodules are not found while the module itself still works.
  m.attr("__path__") = path;
}

}  // namespace iw::python

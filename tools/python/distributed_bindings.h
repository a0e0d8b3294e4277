// The parts of the Python module that let the exhaustive search run on many
// machines: the scan of a range of slabs in this process, and the merge of such
// ranges in slab order at the caller (isoweaver.distributed drives them).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>

#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"

namespace iw::python {

// Receives the stores and edges of a range that ended well, the interpreter
// lock held.
using SlabRangeTaker = std::function<void(const CubeProcess&, const ExhaustiveRangeEdges&)>;

// Method 2 over the slabs firstSlab ... endSlab - 1 of the grid that mesh()'s
// arguments give (f vectorised or not), on `threads` workers of this process
// (None: as mesh()), in bands of bandRows rows when above 0 (the same result
// with planes of a band's rows per worker). An
// exception of f is raised once the workers have ended; MemoryError when the
// range could not be scanned whole. (isoweaver_module.cpp)
void ScanSlabRange(pybind11::handle f, pybind11::handle area, pybind11::handle cubes,
                   pybind11::handle threads, bool vectorized, std::int32_t firstSlab,
                   std::int32_t endSlab, std::int32_t bandRows, const SlabRangeTaker& take);

// The Mesh of merged stores, as mesh() would return it for these arguments
// (MeshError "No data generated." for empty stores); it takes the stores' arrays
// over, leaving the stores empty. (isoweaver_module.cpp)
pybind11::object MergedMesh(pybind11::handle f, pybind11::handle area, pybind11::handle cubes,
                            pybind11::handle threads, bool vectorized, CubeProcess* stores,
                            std::uint32_t timeMs, bool moduleOrder);

// Adds _scan_slabs and _SlabMerge to the module and makes it the package of
// the pure-Python submodules installed beside it (isoweaver.distributed).
void AddDistributedBindings(pybind11::module_& m);

}  // namespace iw::python

// The module's check, at import, that its interpreter has numpy: every Mesh
// hands out numpy arrays, so without numpy the module is of no use and says so
// at once rather than at the first array.
#pragma once

namespace iw::python {

// Imports numpy. When that fails, throws std::runtime_error, which the module's
// init raises as ImportError: its text names numpy, the import's own error, the
// interpreter that runs and the one the module was built for.
void RequireNumpy();

}  // namespace iw::python

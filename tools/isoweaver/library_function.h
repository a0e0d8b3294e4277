// A compiled implicit function taken from a shared library by name.
#pragma once

#include <string>

#include "isoweaver.h"

namespace iw::cli {

// Loads the library at path and looks up symbol, a function
// double symbol(double x, double y, double z) with the platform's C calling
// convention. The library stays loaded for the rest of the process. Null with a
// message in *error when the library cannot be loaded or has no such symbol.
ImplicitFunction LoadLibraryFunction(const std::string& path, const std::string& symbol,
                                     std::string* error);

}  // namespace iw::cli

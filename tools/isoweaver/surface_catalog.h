// The built-in test surfaces of the command: each a compiled function, the same
// function as a formula (shown by --list-surfaces, usable with --expr), and an
// area box that holds the surface with a small margin.
#pragma once

#include <string>
#include <vector>

#include "isoweaver.h"

namespace iw::cli {

struct CatalogSurface {
  const char* name;
  const char* description;
  const char* formula;  // the same function in the syntax of --expr
  ImplicitFunction function;
  double area[6];  // suggested xmin xmax ymin ymax zmin zmax
};

// Every surface of the catalog, in listing order.
const std::vector<CatalogSurface>& SurfaceCatalog();

// The surface called name, or null.
const CatalogSurface* FindSurface(const std::string& name);

// The surface meshed when the command is given no function.
inline constexpr const char* kDefaultSurface = "torus";

// The text of --list-surfaces.
std::string ListSurfaces();

}  // namespace iw::cli

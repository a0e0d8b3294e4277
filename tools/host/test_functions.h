// The input functions the host stand-in can give a run, each with the host's
// calling convention.
#pragma once

#include <string>

#include "isoweaver.h"

namespace iw::host {

// "sphere": 1 - x^2 - y^2 - z^2, the unit sphere.
// "torus": 0.7^2 - ((sqrt(x^2 + y^2) - 2)^2 + z^2), tube radius 0.7 around a
//          circle of radius 2 in the x-y plane; positive inside.
// "positive": 1 everywhere, so there is no surface.
// "plane": 0.01 - z, the open plane z = 0.01, followed to the grid's bounds.
// Null for any other name.
ImplicitFunction FindTestFunction(const std::string& name);

}  // namespace iw::host

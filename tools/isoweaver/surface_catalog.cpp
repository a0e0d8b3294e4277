/*
 * Holds the built-in surfaces as compiled functions and a table that pairs each with its name,
 * formula text and suggested box. FindSurface and ListSurfaces both walk that one table, so a new
 * entry shows up in lookup and listing together. The formula is a second, hand-kept copy of the
 * function: whoever changes one must change the other, or the same surface will differ between its
 * name and its formula.
 */
#include "tools/isoweaver/surface_catalog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace iw::cli {
namespace {

// Every surface is positive inside and sized to sit well inside the default area
// -4 ... 4, so it meshes with the default parameters too.

double ISOWEAVER_CALL Sphere(double x, double y, double z) { return 4 - x * x - y * y - z * z; }

// The distance from the z axis minus 2 is the offset from the ring's centre line, and 0.5625 is
// 0.75 squared. At (2, 0, 0) the value is 0.5625, at (2.75, 0, 0) it is 0.
double ISOWEAVER_CALL Torus(double x, double y, double z) {
  const double ring = std::sqrt(x * x + y * y) - 2;
  return 0.5625 - ring * ring - z * z;
}

// The larger of two functions is positive where either is, which makes a union. The centres are 3
// apart and the radii add up to 2.4, so a gap of 0.6 keeps the spheres apart.
double ISOWEAVER_CALL TwoSpheres(double x, double y, double z) {
  const double left = 1.44 - (x + 1.5) * (x + 1.5) - y * y - z * z;
  const double right = 1.44 - (x - 1.5) * (x - 1.5) - y * y - z * z;
  return std::max(left, right);
}

// A tube around the figure eight u^2 (1 - u^2) = v^2, scaled by 2.5.
double ISOWEAVER_CALL Genus2(double x, double y, double z) {
  // In the scaled coordinates the curve reaches u = 1, that is x = 2.5. Since w * w can be at most
  // 0.01, the tube reaches z = 0.25 at most.
  const double u = x / 2.5, v = y / 2.5, w = z / 2.5;
  const double eight = u * u * (1 - u * u) - v * v;
  return 0.01 - eight * eight - w * w;
}

// Each term is 1 at its centre and falls off with distance. At the origin the sum is about 0.368 +
// 0.368 + 0.237 - 0.4 = 0.573, still positive, so the blobs are joined there.
double ISOWEAVER_CALL Blobs(double x, double y, double z) {
  return std::exp(-((x - 1) * (x - 1) + y * y + z * z)) +
         std::exp(-((x + 1) * (x + 1) + y * y + z * z)) +
         std::exp(-(x * x + (y - 1.2) * (y - 1.2) + z * z)) - 0.4;
}

double ISOWEAVER_CALL GyroidInSphere(double x, double y, double z) {
  const double gyroid = std::sin(2 * x) * std::cos(2 * y) + std::sin(2 * y) * std::cos(2 * z) +
                        std::sin(2 * z) * std::cos(2 * x);
  // The smaller of two functions is positive only where both are, which cuts the gyroid off at the
  // ball; 12.25 is 3.5 squared.
  return std::min(gyroid, 12.25 - x * x - y * y - z * z);
}

double ISOWEAVER_CALL TiltedPlane(double x, double y, double z) {
  return 0.3 - x - 0.5 * y - 0.25 * z;
}

}  // namespace

const std::vector<CatalogSurface>& SurfaceCatalog() {
  // Built on the first call and then kept for the rest of the process, so pointers from
  // FindSurface stay valid.
  static const std::vector<CatalogSurface> catalog = {
      {"sphere",
       "sphere of radius 2 about the origin",
       "4 - x^2 - y^2 - z^2",
       Sphere,
       {-2.5, 2.5, -2.5, 2.5, -2.5, 2.5}},
      {"torus",
       "torus about the z axis, radii 2 and 0.75",
       "0.5625 - (sqrt(x^2 + y^2) - 2)^2 - z^2",
       Torus,
       {-3, 3, -3, 3, -1, 1}},
      {"two-spheres",
       "two disjoint spheres of radius 1.2 at x = -1.5 and 1.5",
       "max(1.44 - (x + 1.5)^2 - y^2 - z^2, 1.44 - (x - 1.5)^2 - y^2 - z^2)",
       TwoSpheres,
       {-3, 3, -1.5, 1.5, -1.5, 1.5}},
      {"genus2",
       "closed surface with two holes: a tube around a figure eight",
       "0.01 - ((x/2.5)^2 * (1 - (x/2.5)^2) - (y/2.5)^2)^2 - (z/2.5)^2",
       Genus2,
       {-2.8, 2.8, -1.6, 1.6, -0.5, 0.5}},
      {"blobs",
       "three merged blobs",
       "exp(-((x - 1)^2 + y^2 + z^2)) + exp(-((x + 1)^2 + y^2 + z^2)) + "
       "exp(-(x^2 + (y - 1.2)^2 + z^2)) - 0.4",
       Blobs,
       {-2.6, 2.6, -1.6, 2.8, -1.6, 1.6}},
      {"gyroid",
       "gyroid of period pi clipped to a ball of radius 3.5",
       "min(sin(2*x)*cos(2*y) + sin(2*y)*cos(2*z) + sin(2*z)*cos(2*x), 12.25 - x^2 - y^2 - z^2)",
       GyroidInSphere,
       {-3.7, 3.7, -3.7, 3.7, -3.7, 3.7}},
      {"tilted-plane",
       "plane x + y/2 + z/4 = 0.3, an open surface: the exhaustive search and marching "
       "triangles stop at the area, the continuation (methods 0, 1) only at --bounds (cube "
       "indices count from the area's low corner: give it about --cubes, e.g. --bounds 170)",
       "0.3 - x - 0.5*y - 0.25*z",
       TiltedPlane,
       {-2, 2, -2, 2, -2, 2}},
  };
  return catalog;
}

const CatalogSurface* FindSurface(const std::string& name) {
  // The match is exact, upper and lower case included.
  for (const CatalogSurface& s : SurfaceCatalog())
    if (name == s.name) return &s;
  return nullptr;
}

std::string ListSurfaces() {
  std::string text;
  char area[160];
  for (const CatalogSurface& s : SurfaceCatalog()) {
    std::snprintf(area, sizeof area, "%g %g %g %g %g %g", s.area[0], s.area[1], s.area[2],
                  s.area[3], s.area[4], s.area[5]);
    // Building a std::string makes this comparison one of text; two char pointers would be
    // compared by address.
    text += std::string(s.name) + ": " + s.description +
            (s.name == std::string(kDefaultSurface) ? " (the default)" : "") +
            "\n    f = " + s.formula + "\n    suggested --area " + area + "\n";
  }
  return text;
}

}  // namespace iw::cli

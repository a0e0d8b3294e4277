// The files of a run's mesh, each written through WriteFileReplacing: the mesh
// in the format of its extension, the run report and the angle histogram.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "surface/mesh_view.h"

namespace iw::cli {

// Writes mesh to path in the format of its extension (FormatOfPath). .tri keeps
// the module's vertex order; the other formats write the triangles reversed
// (a, c, b) when reverse is set. False with the reason in *why.
bool WriteMeshFile(const std::string& path, const MeshView& mesh, bool reverse, std::string* why);

// The run report's lines as a result file.
bool WriteReportFile(const std::string& path, const std::vector<std::string>& lines,
                     std::string* why);

// The angle histogram of mesh with bins classes (1 ... 180) as a histogram file.
bool WriteAngleHistogramFile(const std::string& path, const MeshView& mesh, std::int32_t bins,
                             std::string* why);

// Whether the viewer formats get mesh reversed: counter-clockwise seen from
// outside unless moduleOrder keeps the module's order (see WindingOpposesNormals).
bool ReverseForViewers(const MeshView& mesh, bool moduleOrder);

}  // namespace iw::cli

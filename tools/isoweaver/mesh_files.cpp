/*
 * Turns a finished mesh, its report lines or its angle counts into files on disk. Each writer
 * hands WriteFileReplacing a callback that fills a temporary file, so the file under path is
 * replaced only after that callback has reported success. The callbacks clear errno before they
 * start and compare the save result with kSaveDone; after a false, WriteFileReplacing makes the
 * text in *why from errno.
 */
#include "tools/isoweaver/mesh_files.h"

#include <cerrno>

#include "analysis/angle_histogram.h"
#include "analysis/export_obj.h"
#include "analysis/export_off.h"
#include "analysis/export_ply.h"
#include "analysis/export_stl.h"
#include "analysis/histogram_file.h"
#include "analysis/result_file.h"
#include "analysis/triangle_file.h"
#include "tools/isoweaver/cli_options.h"
#include "tools/isoweaver/output_file.h"
#include "tools/isoweaver/winding.h"

namespace iw::cli {

bool WriteMeshFile(const std::string& path, const MeshView& mesh, bool reverse, std::string* why) {
  // The format comes from path, not from the temporary name, which ends in a random suffix instead
  // of the extension.
  const OutputFormat format = FormatOfPath(path);
  if (format == OutputFormat::kUnknown) {
    if (why) *why = "unknown format; use a name ending in .tri, .obj, .ply, .stl or .off";
    return false;
  }
  return WriteFileReplacing(
      path,
      [&](const std::string& temp) {
        errno = 0;
        switch (format) {
          case OutputFormat::kTri:
            return WriteTriangleFile(temp.c_str(), &mesh, nullptr, nullptr) == kSaveDone;
          case OutputFormat::kObj:
            return WriteObjFile(temp.c_str(), mesh, reverse) == kSaveDone;
          case OutputFormat::kPly:
            return WritePlyFile(temp.c_str(), mesh, reverse) == kSaveDone;
          case OutputFormat::kStl:
            return WriteStlFile(temp.c_str(), mesh, reverse) == kSaveDone;
          case OutputFormat::kOff:
            return WriteOffFile(temp.c_str(), mesh, reverse) == kSaveDone;
          case OutputFormat::kUnknown:
            break;
        }
        return false;
      },
      why);
}

bool WriteReportFile(const std::string& path, const std::vector<std::string>& lines,
                     std::string* why) {
  return WriteFileReplacing(
      path,
      [&](const std::string& temp) {
        errno = 0;
        return WriteResultFile(temp.c_str(), lines) == kSaveDone;
      },
      why);
}

bool WriteAngleHistogramFile(const std::string& path, const MeshView& mesh, std::int32_t bins,
                             std::string* why) {
  AngleHistogram* histogram = MakeAngleHistogram(bins);
  if (!histogram) {
    if (why) *why = "out of memory";
    return false;
  }
  CountTriangleAngles(mesh, histogram);
  const bool ok = WriteFileReplacing(
      path,
      [&](const std::string& temp) {
        errno = 0;
        return WriteHistogramFile(temp.c_str(), *histogram) == kSaveDone;
      },
      why);
  // The callback reads the histogram by reference, so it is released only once the write is over,
  // whether that succeeded or not.
  ReleaseAngleHistogram(histogram);
  return ok;
}

bool ReverseForViewers(const MeshView& mesh, bool moduleOrder) {
  // With moduleOrder set the second test is skipped and the triangles are not scanned.
  return !moduleOrder && WindingOpposesNormals(mesh);
}

}  // namespace iw::cli

// A direct run through the run entry, as the host makes it: setup data with
// runWithDialog 0, an input list with one item of type 13 holding the
// function, the returned net read from its raw bytes, then released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isoweaver.h"
#include "tools/host/module_entries.h"

namespace iw::host {

struct RunRequest {
  ImplicitFunction function = nullptr;
  std::int32_t method = 1;
  std::uint32_t cubeCount = 160;
  std::int32_t threads = 1;
  std::int32_t bounds = 1000;
  double halfExtent = 4.0;  // area box -halfExtent ... halfExtent on each axis
};

// What the run returned, copied out of the module's blocks before their release.
struct HostMesh {
  bool present = false;  // false: the run entry returned null (no net)
  std::int32_t listCount = 0;
  std::int32_t itemType = 0;
  std::int32_t itemSize = 0;
  std::int32_t itemReserved[3] = {0, 0, 0};
  double netBox[6] = {0, 0, 0, 0, 0, 0};  // xMin, xMax, yMin, yMax, zMin, zMax of the net
  double triples[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::int32_t vertexCapacity = 0;
  std::int32_t triangleCapacity = 0;
  std::uint16_t flagWord = 0;
  std::uint8_t flagByte = 0;
  bool extrasNull = false;  // the six trailing pointers are null
  std::vector<double> coords[3];
  std::vector<double> normals[3];
  std::vector<std::int32_t> corners[3];
  std::int32_t resultReadyAfter = 0;  // ParamBlock.resultReady after the run

  std::size_t vertexCount() const { return coords[0].size(); }
  std::size_t triangleCount() const { return corners[0].size(); }
  // Bounding box of the vertices: xMin, xMax, yMin, yMax, zMin, zMax (zeros if none).
  void VertexBox(double box[6]) const;
};

// Calls the run entry and then its release entry. False with a reason when an
// entry is missing or the output breaks the record's rules (counts beyond the
// capacities, missing arrays, corner indices out of range).
bool RunModule(const ModuleEntries& entries, const RunRequest& request, HostMesh& mesh,
               std::string& error);

// Writes the mesh as Wavefront OBJ: v, vn, and f a//a b//b c//c lines. False
// when the file cannot be written.
bool WriteObjFile(const HostMesh& mesh, const std::string& path);

}  // namespace iw::host

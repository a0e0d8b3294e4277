// A mesh file written as the scans of the exhaustive search are merged in slab
// order, without the mesh in memory: binary PLY or STL, byte for byte what
// WriteMeshFile writes for the merged mesh. The vertices and facets go to
// unnamed files beside the target as they come; at the end the file is put
// together under a temporary name and renamed (WriteFileStream), so nothing
// half-written ever lies under its name. What is held meanwhile is the merge's
// frontier with its vertices: O(n^2) for n cubes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "cubes/exhaustive_merge.h"
#include "cubes/face_pairs.h"
#include "tools/isoweaver/cli_options.h"

namespace iw::cli {

class StreamMeshFile {
 public:
  StreamMeshFile() = default;
  ~StreamMeshFile();
  StreamMeshFile(const StreamMeshFile&) = delete;
  StreamMeshFile& operator=(const StreamMeshFile&) = delete;

  // A file at path (.ply or .stl) over a grid of n corners per axis; the
  // triangles' order as WriteMeshFile's with ReverseForViewers(mesh,
  // moduleOrder). False with *why when the name cannot be written or memory
  // runs out.
  bool Open(const std::string& path, std::int32_t n, bool moduleOrder, std::string* why);
  // Merges the scan that begins at nextSlab() and keeps its records; the scan
  // stays the caller's. False with *why (the file is then abandoned).
  bool Add(const ExhaustiveScan* scan, std::string* why);
  // Writes the file under its name. False with *why; then nothing is left.
  bool Finish(std::string* why);

  std::int32_t nextSlab() const { return nextSlab_; }
  std::int32_t vertexCount() const { return vertexCount_; }
  std::int32_t triangleCount() const { return triangleCount_; }

 private:
  void Close();
  bool WriteAll(std::FILE* out, bool reverse);
  // Writes the held triangles before place `end` to the side file.
  bool WriteHeldTriangles(std::int32_t end);

  std::string path_;
  OutputFormat format_ = OutputFormat::kUnknown;
  bool moduleOrder_ = false;
  std::int32_t n_ = 0;
  std::int32_t nextSlab_ = 1;
  std::int32_t vertexCount_ = 0;
  std::int32_t triangleCount_ = 0;
  double agreement_ = 0.0;          // the winding's sum (WindingAgreement), in triangle order
  std::FILE* vertices_ = nullptr;   // PLY: the vertex records
  std::FILE* triangles_ = nullptr;  // PLY: stored-order indices; STL: corners and both normals
  bool open_ = false;
  ExhaustiveFrontier frontier_{};
  ExhaustiveFrontier spare_{};
  std::unordered_map<std::int32_t, SurfaceVertex> held_;  // the frontier's vertices
  // The face pairs are mended as the whole mesh would be (MendFaceTrianglePairs):
  // the triangles a later scan may still lay anew are held until it cannot,
  // from place heldFrom_ on, with the vertices they use; the unpaired triangles
  // on one grid plane whose vertices a later scan may use are the candidates.
  std::vector<SurfaceTriangle> heldTriangles_;
  std::int32_t heldFrom_ = 0;
  std::unordered_map<std::int32_t, SurfaceVertex> heldVertices_;
  std::vector<PlaneTriangle> candidates_;
};

}  // namespace iw::cli

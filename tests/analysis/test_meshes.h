// Small meshes held in test-owned arrays, viewed through either working record,
// and helpers for files written in text mode.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cubes/cube_mesh_view.h"
#include "cubes/cube_process.h"
#include "marching/mt_mesh.h"
#include "marching/mt_mesh_view.h"
#include "surface/mesh_view.h"

namespace iw::testing_meshes {

struct Vertex {
  Vec3 position;
  Vec3 normal;
};

// The same vertices and triangles as the stores of a CubeProcess and of an MtMesh.
// The records point into the vectors; no release operation may be called on them.
class TestMesh {
 public:
  TestMesh(const std::vector<Vertex>& vertices, const std::vector<MeshTriangle>& triangles,
           ImplicitFunction function = nullptr) {
    for (const Vertex& v : vertices) {
      cubeVertices_.push_back(
          {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z});
      MtVertex m{};
      m.position[0] = v.position.x;
      m.position[1] = v.position.y;
      m.position[2] = v.position.z;
      m.normal[0] = v.normal.x;
      m.normal[1] = v.normal.y;
      m.normal[2] = v.normal.z;
      m.angle = 1234.5;  // fields the view must not read as positions or normals
      m.tangent[0] = 99.0;
      mtVertices_.push_back(m);
    }
    for (const MeshTriangle& t : triangles) {
      cubeTriangles_.push_back({t.a, t.b, t.c});
      mtTriangles_.push_back({t.a, t.b, t.c});
    }
    cube_.function = function;
    cube_.vertexCount = cube_.vertexCapacity = static_cast<std::int32_t>(vertices.size());
    cube_.vertices = cubeVertices_.empty() ? nullptr : cubeVertices_.data();
    cube_.triangleCount = cube_.triangleCapacity = static_cast<std::int32_t>(triangles.size());
    cube_.triangles = cubeTriangles_.empty() ? nullptr : cubeTriangles_.data();
    mesh_.function = function;
    mesh_.vertexCount = mesh_.vertexCapacity = cube_.vertexCount;
    mesh_.vertices = mtVertices_.empty() ? nullptr : mtVertices_.data();
    mesh_.triangleCount = mesh_.triangleCapacity = cube_.triangleCount;
    mesh_.triangles = mtTriangles_.empty() ? nullptr : mtTriangles_.data();
  }
  TestMesh(const TestMesh&) = delete;
  TestMesh& operator=(const TestMesh&) = delete;

  CubeProcess* cube() { return &cube_; }
  MtMesh* mesh() { return &mesh_; }
  MeshView CubeView() const { return ViewCubeProcess(cube_); }
  MeshView MtView() const { return ViewMtMesh(mesh_); }

 private:
  std::vector<SurfaceVertex> cubeVertices_;
  std::vector<SurfaceTriangle> cubeTriangles_;
  std::vector<MtVertex> mtVertices_;
  std::vector<MtTriangle> mtTriangles_;
  CubeProcess cube_;
  MtMesh mesh_;
};

// The octahedron with its six vertices at distance r from the origin, faces
// oriented outward.
inline std::vector<Vertex> OctahedronVertices(double r) {
  return {{{r, 0, 0}, {1, 0, 0}},   {{-r, 0, 0}, {-1, 0, 0}}, {{0, r, 0}, {0, 1, 0}},
          {{0, -r, 0}, {0, -1, 0}}, {{0, 0, r}, {0, 0, 1}},   {{0, 0, -r}, {0, 0, -1}}};
}
inline std::vector<MeshTriangle> OctahedronTriangles() {
  return {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
}

// A path for a test file in the temporary folder, unique to this process so that
// builds testing side by side do not share files.
inline std::string TestFilePath(const std::string& name) {
  static const std::string tag = std::to_string(std::random_device{}() % 1000000000u);
  return ::testing::TempDir() + "iw_analysis_" + tag + "_" + name;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// text with each "\n" as the platform writes it in text mode.
inline std::string NativeLineEnds(const std::string& text) {
#ifdef IW_TEXT_MODE_CRLF
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return text;
#endif
}

}  // namespace iw::testing_meshes

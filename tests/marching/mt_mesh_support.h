// Whole runs of method 3 for the mesh checks: the run, the mesh as the checker
// reads it, and a digest of what callers see of the stores.
#pragma once

#include <cstdint>
#include <cstring>

#include "isoweaver.h"
#include "marching/mt_mesh.h"
#include "marching/mt_mesh_view.h"
#include "marching/mt_release.h"
#include "marching/mt_worker.h"
#include "surface/run_state.h"
#include "tests/marching/mt_test_functions.h"
#include "tests/support/check_mesh_view.h"
#include "tests/support/mesh_check.h"

namespace iw::testing {

// A synchronous method-3 run in the default area; the caller deletes run.mesh.
struct Method3Run {
  ParamBlock params;
  RunState run;
  Method3Run(ImplicitFunction f, std::uint32_t cubes)
      : params(MakeParams(f, cubes)), run{&params, nullptr, nullptr} {
    StartMarchingTriangles(&run, nullptr, nullptr);
  }
  ~Method3Run() {
    if (run.mesh != nullptr) DeleteMtMesh(run.mesh);
  }
  Method3Run(const Method3Run&) = delete;
  Method3Run& operator=(const Method3Run&) = delete;
  const MtMesh* mesh() const { return run.mesh; }
};

inline testing_support::CheckMesh ToCheckMesh(const MtMesh& mesh) {
  return testing_support::FromView(ViewMtMesh(mesh));
}

// Right-hand normals of method 3's triangles point along the vertex normals.
inline testing_support::MeshCheck CheckMtMesh(const MtMesh& mesh) {
  return testing_support::CheckTriangleMesh(ToCheckMesh(mesh), +1);
}

// FNV-1a over the counts, every vertex's position and normal, and every
// triangle's indices, in store order: what the triangle net hands the host.
inline std::uint64_t DigestOf(const MtMesh& mesh) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  add(&mesh.vertexCount, sizeof mesh.vertexCount);
  add(&mesh.triangleCount, sizeof mesh.triangleCount);
  for (std::int32_t i = 0; i < mesh.vertexCount; ++i) {
    add(mesh.vertices[i].position, sizeof mesh.vertices[i].position);
    add(mesh.vertices[i].normal, sizeof mesh.vertices[i].normal);
  }
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    const std::int32_t abc[3] = {mesh.triangles[t].a, mesh.triangles[t].b, mesh.triangles[t].c};
    add(abc, sizeof abc);
  }
  return hash;
}

}  // namespace iw::testing

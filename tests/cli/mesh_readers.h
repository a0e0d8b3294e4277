// Readers of the mesh files the command writes, written from the formats'
// definitions and independent of the writers: they give back a plain mesh, or
// fail with the reason.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace iw::cli::test {

struct PlainMesh {
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<double, 3>> normals;          // empty for formats without them
  std::vector<std::array<std::int64_t, 3>> triangles;  // 0-based
};

// Each returns an empty text when it read the file, else what is wrong with it.
std::string ReadTri(const std::string& path, PlainMesh* mesh);
// The OBJ faces must be "f a//a b//b c//c" with 1-based indices.
std::string ReadObj(const std::string& path, PlainMesh* mesh);
// Checks the header line by line and the file length (header + 24 V + 13 T).
std::string ReadPly(const std::string& path, PlainMesh* mesh);
std::string ReadOff(const std::string& path, PlainMesh* mesh);
// STL has no shared vertices: positions holds 3 T corners, triangles (3t, 3t+1,
// 3t+2); facetNormals one per triangle. Checks the length 84 + 50 T.
std::string ReadStl(const std::string& path, PlainMesh* mesh,
                    std::vector<std::array<double, 3>>* facetNormals);

// Six times the signed volume enclosed by the triangles (positive when they face
// away from the enclosed region, counter-clockwise seen from outside).
double SignedVolume(const PlainMesh& mesh);

}  // namespace iw::cli::test

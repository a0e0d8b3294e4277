// Index arithmetic of the cube continuation: steps between grid points with
// wrap-around, and the face neighbours of a cube in the order they are visited.
#pragma once

#include <cstdint>

namespace iw {

// index + offset with two's-complement wrap-around (the indices of a cube far
// out can stand at the limit of the type).
inline std::int32_t Step(std::int32_t index, std::int32_t offset) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(index) +
                                   static_cast<std::uint32_t>(offset));
}

inline std::int64_t Magnitude(std::int32_t v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; }

// Face neighbours in the order they are visited: index offsets, face, the bits
// of the face's corners in a sign case and the corners' side (0 low, 1 high)
// along the face's axis.
struct NeighbourStep {
  std::int32_t di, dj, dk, face, corners, side;
};
inline constexpr NeighbourStep kNeighbours[6] = {
    {-1, 0, 0, 0, 0x0F, 0}, {1, 0, 0, 1, 0xF0, 1},  {0, -1, 0, 2, 0x33, 0},
    {0, 1, 0, 3, 0xCC, 1},  {0, 0, -1, 4, 0x55, 0}, {0, 0, 1, 5, 0xAA, 1},
};

// The grid point of corner c of cube (i, j, k).
inline void CornerIndices(std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t c,
                          std::int32_t* point) {
  point[0] = Step(i, (c >> 2) & 1);
  point[1] = Step(j, (c >> 1) & 1);
  point[2] = Step(k, c & 1);
}

// The sign bits of a value: bit `bit` of *positive when it is > 0, of
// *nonNegative when it is >= 0 (a value that is not a number is neither). A
// cube's corners take one bit each of an int32, a brick's points of a uint64.
template <typename Bits>
inline void AddSigns(double value, std::int32_t bit, Bits* positive, Bits* nonNegative) {
  if (value > 0.0) *positive |= static_cast<Bits>(Bits{1} << bit);
  if (value >= 0.0) *nonNegative |= static_cast<Bits>(Bits{1} << bit);
}

}  // namespace iw

// The cell keys of the vertex grid: 64 x 64 x 64 buckets, periodic, relative to a
// process-wide cell origin.
#pragma once

#include <cstdint>
#include <limits>

namespace iw {

// The cell origin (ox, oy, oz), shared by every marching-triangles run of the
// process; the worker sets it to the cell of its seed point.
void SetCellOrigin(std::int32_t ox, std::int32_t oy, std::int32_t oz);
void GetCellOrigin(std::int32_t* ox, std::int32_t* oy, std::int32_t* oz);

// value truncated toward zero to a 32-bit integer. Values that do not fit (and
// values that are not numbers) give INT32_MIN, as the 32-bit x86 conversion does.
inline std::int32_t TruncToInt32(double value) {
  // The range test is false for a value that is not a number.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return std::numeric_limits<std::int32_t>::min();
}

// The low 6 bits of cell - origin, with wrap-around instead of overflow.
inline std::int32_t CellPart(std::int32_t cell, std::int32_t origin) {
  return static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(cell) - static_cast<std::uint32_t>(origin)) & 63u);
}

// The bucket of point (x, y, z) for cell size h: each coordinate / h truncated
// toward zero, minus the cell origin, low 6 bits; x-part * 4096 + y-part * 64 +
// z-part, in 0 ... 2^18 - 1. Cell 0 of an axis spans -h < c < h.
std::int32_t CellKey(double x, double y, double z, double h);

// The bucket of the cell with indices (ix, iy, iz) (coordinates / h truncated
// toward zero), as CellKey gives it.
std::int32_t CellKeyOfCell(std::int32_t ix, std::int32_t iy, std::int32_t iz);

}  // namespace iw

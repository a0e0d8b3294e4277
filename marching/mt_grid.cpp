/*
 * Maps points and cell indices to bucket numbers of the periodic vertex grid. Keys are relative to
 * the shared origin, so those made before SetCellOrigin need not match later ones.
 */
#include "marching/mt_grid.h"

#include <cstdint>

namespace iw {
namespace {

std::int32_t g_cellOrigin[3] = {0, 0, 0};

}  // namespace

void SetCellOrigin(std::int32_t ox, std::int32_t oy, std::int32_t oz) {
  g_cellOrigin[0] = ox;
  g_cellOrigin[1] = oy;
  g_cellOrigin[2] = oz;
}

void GetCellOrigin(std::int32_t* ox, std::int32_t* oy, std::int32_t* oz) {
  *ox = g_cellOrigin[0];
  *oy = g_cellOrigin[1];
  *oz = g_cellOrigin[2];
}

std::int32_t CellKey(double x, double y, double z, double h) {
  return CellKeyOfCell(TruncToInt32(x / h), TruncToInt32(y / h), TruncToInt32(z / h));
}

std::int32_t CellKeyOfCell(std::int32_t ix, std::int32_t iy, std::int32_t iz) {
  const std::int32_t px = CellPart(ix, g_cellOrigin[0]);
  const std::int32_t py = CellPart(iy, g_cellOrigin[1]);
  const std::int32_t pz = CellPart(iz, g_cellOrigin[2]);
  // With origin 0, cell (1, 2, -1) gives 4096 + 128 + 63 = 4287; cells 64 apart on an axis share a
  // bucket.
  return px * 4096 + py * 64 + pz;
}

}  // namespace iw

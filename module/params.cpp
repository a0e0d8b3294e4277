/*
 * Gives a parameter block a complete starting state, used for new setup blocks and for a run that
 * the host starts without parameters.
 */
#include "module/params.h"

namespace iw {

std::int32_t SetDefaultParams(ParamBlock* block) {
  block->function = nullptr;
  block->xMin = -4.0;
  block->xMax = 4.0;
  block->yMin = -4.0;
  block->yMax = 4.0;
  block->zMin = -4.0;
  block->zMax = 4.0;
  block->resultReady = 0;
  block->runWithDialog = 1;
  block->bounds = 1000;
  block->method = ISOWEAVER_METHOD_EXHAUSTIVE;
  block->cubeCount = 160;
  block->threads = 1;
  block->angleDivisions = 18;
  return 0;
}

}  // namespace iw

// The record that ties one run's parameters to the working records of the methods.
#pragma once

#include <cstdint>

#include "isoweaver.h"

namespace iw {

struct CubeProcess;
struct MtMesh;

// Made with three null pointers by the entry that needs it (run entry, setup entry)
// and released by the same entry before it returns. The ParamBlock is never
// released with it: it belongs to the setup data or to the call.
struct RunState {
  ParamBlock* params = nullptr;  // parameters of the run
  CubeProcess* cube = nullptr;   // working record of methods 0, 1, 2; null until set up
  MtMesh* mesh = nullptr;        // working record of method 3; null until set up
};

// 0 when RunState.cube holds at least one triangle and one vertex, or else when
// RunState.mesh does; 1 otherwise. The cube process is tested first.
std::int32_t IsResultEmpty(const RunState* run);

}  // namespace iw

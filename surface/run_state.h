// The record that ties one run's parameters to the working records of the methods.
#pragma once

#include <cstdint>

#include "isoweaver.h"

namespace iw {

struct BatchFunction;
struct CubeProcess;
struct MtMesh;

// Made with the defaults below (no records, no seed, one continuation worker,
// no batch function) by the entry that needs it (run entry, setup entry) and
// released by the same entry before it returns. The ParamBlock is never
// released with it: it belongs to the setup data or to the call.
struct RunState {
  ParamBlock* params = nullptr;  // parameters of the run
  CubeProcess* cube = nullptr;   // working record of methods 0, 1, 2; null until set up
  MtMesh* mesh = nullptr;        // working record of method 3; null until set up
  // The generator seed of the start searches (methods 0 and 1). With seedGiven
  // false the worker draws it from the clock, as the host expects, and stores
  // it here; either way it holds the seed used once the worker has started, so
  // a run can be repeated.
  bool seedGiven = false;
  std::uint32_t seed = 0;
  // Workers of the cube continuation (methods 0 and 1). The run entry and the
  // dialog keep one; the command and the Python module may ask for more.
  std::int32_t continuationWorkers = 1;
  // The same f at many points per call, when the caller has it in that form
  // (the Python module's vectorised f): the exhaustive scan then evaluates
  // planes and locates vertices in batches. Null: params->function only.
  const BatchFunction* batch = nullptr;
};

}  // namespace iw

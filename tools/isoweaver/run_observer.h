// What a run of a work method tells its caller while it is in work: the run
// notifications, a stop on its way and the time so far. Every call comes on the
// thread that runs the method (see RunMethod).
#pragma once

#include <cstdint>

namespace iw::cli {

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // A pulse (methods 0, 1 and 3) and the percentage done (method 2).
  virtual void Pulse() {}
  virtual void Progress(int /*percent*/) {}
  // The live counts of the mesh so far.
  virtual void Counts(std::int64_t /*triangles*/, std::int64_t /*vertices*/) {}
  // The stop request has been raised; the workers are being waited for.
  virtual void Stopping() {}
  // After each notification and at least every 50 ms; elapsedMs is the run's
  // time so far.
  virtual void Tick(std::uint32_t /*elapsedMs*/) {}
};

}  // namespace iw::cli

#include "tools/isoweaver/streamed_run.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "analysis/report_lines.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "platform/platform.h"
#include "tools/isoweaver/method_run.h"
#include "tools/isoweaver/stream_mesh_file.h"

namespace iw::cli {
namespace {

// A range's notifications as those of the whole run: its percentage scaled to
// its share of the slabs, its counts added to those written before it.
class RangeObserver : public RunObserver {
 public:
  RangeObserver(RunObserver* inner, std::uint32_t startTicks)
      : inner_(inner), startTicks_(startTicks) {}
  void Range(double from, double share, std::int64_t triangles, std::int64_t vertices) {
    from_ = from;
    share_ = share;
    triangles_ = triangles;
    vertices_ = vertices;
  }
  void Pulse() override { inner_->Pulse(); }
  void Progress(int percent) override {
    inner_->Progress(static_cast<int>(from_ + share_ * percent));
  }
  void Counts(std::int64_t triangles, std::int64_t vertices) override {
    inner_->Counts(triangles_ + triangles, vertices_ + vertices);
  }
  void Stopping() override { inner_->Stopping(); }
  void Tick(std::uint32_t) override { inner_->Tick(TickCount() - startTicks_); }

 private:
  RunObserver* inner_;
  std::uint32_t startTicks_;
  double from_ = 0.0, share_ = 1.0;
  std::int64_t triangles_ = 0, vertices_ = 0;
};

}  // namespace

StreamCut StreamCutOf(std::int32_t n, std::int32_t threads) {
  const double corners = static_cast<double>(n) * static_cast<double>(n);
  const auto slabs =
      static_cast<std::int32_t>(std::clamp(static_cast<double>(1 << 29) / corners, 16.0, 64.0));
  const std::int32_t bands = 8 * std::max<std::int32_t>(1, threads);
  return StreamCut{std::min(slabs, std::max<std::int32_t>(1, n - 2)),
                   std::max<std::int32_t>(16, (n - 2) / bands)};
}

StreamedRunResult RunStreamed(RunState* run, RunObserver* observer,
                              const std::function<bool()>& stopRequested,
                              const std::vector<std::string>& paths, bool moduleOrder) {
  StreamedRunResult result;
  const std::uint32_t start = TickCount();
#if defined(__GLIBC__)
  // Each range starts its workers anew, and each new thread may take a heap
  // of its own, which keeps the blocks its bands freed: with one heap per
  // thread the process held about twice the blocks in use (500 against
  // 260 MiB at 1000 cubes on 15 threads). Two heaps are enough for the few
  // blocks the bands take as their stores grow.
  mallopt(M_ARENA_MAX, 2);
#endif
  const ParamBlock* params = run->params;
  const auto n = static_cast<std::int32_t>(params->cubeCount);
  const std::int32_t slabs = n - 2;
  const std::int32_t threads = params->threads;
  std::vector<std::unique_ptr<StreamMeshFile>> files;
  for (const std::string& path : paths) {
    files.push_back(std::make_unique<StreamMeshFile>());
    std::string why;
    if (!files.back()->Open(path, n, moduleOrder, &why)) {
      result.status = 1;
      result.failure = path + " not written: " + why;
      result.fileFailed = true;
      return result;
    }
  }
  RangeObserver ranges(observer, start);
  RunObserver* seen = observer != nullptr ? &ranges : nullptr;
  // The files take each range on a thread of their own while the next range is
  // scanned: one range waits there at most.
  std::mutex lock;
  std::condition_variable changed;
  ExhaustiveScan* pending = nullptr;
  bool ending = false;
  std::string fileFailure;
  std::thread writer([&]() {
    for (;;) {
      ExhaustiveScan* scan = nullptr;
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&]() { return pending != nullptr || ending; });
        if (pending == nullptr) return;
        scan = pending;
      }
      std::string failure;
      for (std::size_t f = 0; f < files.size() && failure.empty(); ++f) {
        std::string why;
        if (!files[f]->Add(scan, &why)) failure = paths[f] + " not written: " + why;
      }
      DeleteExhaustiveScan(scan);
      std::lock_guard<std::mutex> guard(lock);
      if (fileFailure.empty()) fileFailure = failure;
      pending = nullptr;
      changed.notify_all();
    }
  });
  // Hands a range to the writer once it has taken the one before; false once a
  // file has failed.
  const auto hand = [&](ExhaustiveScan* scan) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&]() { return pending == nullptr; });
    if (!fileFailure.empty()) {
      DeleteExhaustiveScan(scan);
      return false;
    }
    pending = scan;
    changed.notify_all();
    return true;
  };

  const StreamCut cut = StreamCutOf(n, threads);
  const std::int32_t step = cut.rangeSlabs;
  for (std::int32_t first = 1; first < slabs + 1; first += step) {
    const std::int32_t end = std::min(first + step, slabs + 1);
    ranges.Range(100.0 * (first - 1) / slabs, static_cast<double>(end - first) / slabs,
                 result.triangleCount, result.vertexCount);
    // Each range runs with the thread count asked for (a range run lowers it).
    run->params->threads = threads;
    ExhaustiveRangeEdges edges;
    SetExhaustiveSlabRange(first, end, &edges, cut.bandRows);
    const MethodRunResult ran = RunMethod(run, seen, stopRequested);
    SetExhaustiveSlabRange(0, 0, nullptr);
    if (ran.status == kRunStatusStopped) {
      ReleaseExhaustiveRangeEdges(&edges);
      result.status = kRunStatusStopped;
      break;
    }
    ExhaustiveScan* scan = edges.ok && run->cube != nullptr
                               ? TakeRangeMergeInput(run->cube, edges, n, first, end)
                               : nullptr;
    ReleaseExhaustiveRangeEdges(&edges);
    if (scan == nullptr) {
      result.status = 1;
      result.failure = "Out of memory at slabs " + std::to_string(first) + " ... " +
                       std::to_string(end - 1) + ".";
      break;
    }
    // For the progress line: the range's vertices on the planes where it meets
    // the range below may be that range's (the files count them exactly).
    result.triangleCount += scan->triangleCount;
    result.vertexCount += scan->vertexCount - scan->boundaryCount;
    if (!hand(scan)) break;
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&]() { return pending == nullptr; });
    ending = true;
    changed.notify_all();
  }
  writer.join();
  if (!fileFailure.empty() && result.status == 0) {
    result.status = 1;
    result.failure = fileFailure;
    result.fileFailed = true;
  }
  if (!files.empty()) result.vertexCount = files.front()->vertexCount();
  run->params->threads = threads;
  if (result.status == 0 && result.triangleCount == 0) {
    result.status = 1;
    result.failure = "No data generated.";
  }
  for (std::size_t f = 0; f < files.size() && result.status == 0; ++f) {
    std::string why;
    if (!files[f]->Finish(&why)) {
      result.status = 1;
      result.failure = paths[f] + " not written: " + why;
      result.fileFailed = true;
    }
  }
  result.runTimeMs = TickCount() - start;
  return result;
}

}  // namespace iw::cli

// The evaluation floor of a grid: f once at each corner (i, j, k), 0 <= i, j,
// k < n, of the default area (-4 ... 4 on every axis), the x-indices divided
// among threads threads; what any mesher that samples the whole grid pays.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "isoweaver.h"

namespace iw {

// The seconds the floor takes; threadEnd (may be null) runs at the end of each
// thread, to drop what f counted there.
inline double FloorSeconds(ImplicitFunction f, std::int32_t n, std::int32_t threads,
                           void (*threadEnd)() = nullptr) {
  const double s = 8.0 / n + 1e-10;
  std::atomic<double> sink{0.0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (std::int32_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      double sum = 0.0;
      for (std::int32_t i = t; i < n; i += threads)
        for (std::int32_t j = 0; j < n; ++j)
          for (std::int32_t k = 0; k < n; ++k) sum += f(-4.0 + i * s, -4.0 + j * s, -4.0 + k * s);
      if (threadEnd != nullptr) threadEnd();
      sink.store(sum, std::memory_order_relaxed);
    });
  }
  for (std::thread& th : pool) th.join();
  benchmark::DoNotOptimize(sink.load());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace iw

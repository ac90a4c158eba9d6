#pragma once

// Counts heap allocations, so that a benchmark can report how many one iteration makes. It replaces
// the global operator new and delete: include it from exactly one file of a benchmark binary.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kanvel::bench {

inline std::atomic<uint64_t> allocationCount{0};

// Reports the allocations made since `before` as a per-iteration figure.
inline void reportAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/frame"] = benchmark::Counter(
      static_cast<double>(allocationCount.load(std::memory_order_relaxed) - before), benchmark::Counter::kAvgIterations);
}

inline uint64_t allocationsSoFar() { return allocationCount.load(std::memory_order_relaxed); }

}  // namespace kanvel::bench

// Not inlined, so that the compiler does not see a pointer from new reach free and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
  kanvel::bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

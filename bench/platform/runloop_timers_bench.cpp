// The run loop's timers with 10,000 pending: one tick of the loop when none is due,
// and firing 10,000 that fall due together, against the same work on a bare
// std::multimap of due times. Prints both ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>

#include "platform/runloop.h"

namespace {

constexpr int kTimers = 10000;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  platform::RunLoop::main().bindToCurrentThread();
  platform::Clock::setVirtual(true);
}

void BM_TickWithPendingTimers(benchmark::State& state) {
  setUp();
  platform::RunLoop loop;
  for (int i = 0; i < kTimers; ++i) loop.postAfter(3600.0 + i, [] {});
  for (auto _ : state) loop.runUntilIdle();
  loop.resetForTesting();
}

void BM_BareTickWithPendingTimers(benchmark::State& state) {
  std::multimap<int64_t, std::function<void()>> timers;
  for (int i = 0; i < kTimers; ++i) timers.emplace(3600 + i, [] {});
  const int64_t now = 0;
  for (auto _ : state) {
    auto it = timers.begin();
    benchmark::DoNotOptimize(it != timers.end() && it->first <= now);
  }
}

void BM_FireDueTogether(benchmark::State& state) {
  setUp();
  int fired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::RunLoop loop;
    for (int i = 0; i < kTimers; ++i) loop.postAfter(1.0, [&] { ++fired; });
    platform::Clock::advanceVirtual(1.0);
    state.ResumeTiming();
    loop.runUntilIdle();
  }
  if (fired != kTimers * static_cast<int>(state.iterations())) state.SkipWithError("not every timer fired");
}

void BM_BareFireDueTogether(benchmark::State& state) {
  int fired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::multimap<int64_t, std::function<void()>> timers;
    for (int i = 0; i < kTimers; ++i) timers.emplace(1, [&] { ++fired; });
    state.ResumeTiming();
    while (!timers.empty()) {
      auto node = timers.extract(timers.begin());
      node.mapped()();
    }
  }
  benchmark::DoNotOptimize(fired);
}

BENCHMARK(BM_TickWithPendingTimers);
BENCHMARK(BM_BareTickWithPendingTimers);
BENCHMARK(BM_FireDueTogether)->Iterations(10);
BENCHMARK(BM_BareFireDueTogether)->Iterations(10);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
      if (r.iterations > 0) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& ns = reporter.ns;
  const auto tick = ns["BM_TickWithPendingTimers"], bareTick = ns["BM_BareTickWithPendingTimers"];
  const auto fire = ns["BM_FireDueTogether/iterations:10"], bareFire = ns["BM_BareFireDueTogether/iterations:10"];
  if (bareTick > 0) std::printf("tick with %d pending timers: %.4f ms, %.1f x a bare ordered map\n", kTimers, tick / 1e6, tick / bareTick);
  if (bareFire > 0) std::printf("firing %d due together: %.3f ms, %.1f x a bare ordered map\n", kTimers, fire / 1e6, fire / bareFire);
  benchmark::Shutdown();
  return 0;
}

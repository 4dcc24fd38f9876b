// The voice road's own cost. Release to paste: the coordinator's work from the final
// report to the paste (pasteboard write and Command+V), against the bare pasteboard
// write and key posts it makes. Goal: under 2 ms. Chunk work: what one 40 ms chunk
// costs while audio streams (recording, level, frame JSON with Base64), against the
// bare Base64 of the chunk. Goal: far under 5 ms, the main thread's longest task.
// Both print the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>

#include "config/LanguageManger.h"
#include "platform/audio/audio_input.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/event.h"
#include "platform/ui/pasteboard.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLiFlyWebApiAsrService.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/orvane-bench-XXXXXX";
  if (mkdtemp(dir)) setenv("ORVANE_HOME", dir, 1);
  platform::log::setSink([](const std::string&, const std::string&) {});
  platform::RunLoop::main().bindToCurrentThread();
  platform::Clock::setVirtual(true);
  platform::GlobalQueue::setRunOnMainForTesting(true);
  LanguageManger::sharedLanguageManger().setOutMode(1);
  LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");
}

double gReleaseNs = 0, gBarePasteNs = 0, gChunkNs = 0, gBareChunkNs = 0;

void BM_ReleaseToPaste(benchmark::State& state) {
  setUp();
  auto& coordinator = AudioMonitorServiceManger::sharedAudioMonitorServiceManger();
  // The final report is injected: the recognizer that begins is replaced by a silent one.
  auto silent = std::make_shared<AudioAsrSuperService>();
  coordinator.keyType = 7;
  for (auto _ : state) {
    state.PauseTiming();
    coordinator.beginAsr();
    coordinator.asrService = silent;
    coordinator.endAsr();
    platform::RunLoop::main().runUntilIdle();
    platform::ui::KeyEventPoster::resetForTesting();
    state.ResumeTiming();
    coordinator.backAudioIdentificationText(coordinator.currentInput(), "hello world", AsrResultTypeFinal);
    platform::RunLoop::main().runUntilIdle();
    if (platform::ui::KeyEventPoster::posted().size() != 2) state.SkipWithError("no paste");
  }
}

void BM_BarePaste(benchmark::State& state) {
  setUp();
  for (auto _ : state) {
    auto& pb = platform::ui::Pasteboard::general();
    pb.clearContents();
    pb.setString("hello world");
    platform::ui::KeyEventPoster::post({9, true, 0x100000, platform::ui::EventTap::hid});
    platform::ui::KeyEventPoster::post({9, false, 0x100000, platform::ui::EventTap::hid});
    state.PauseTiming();
    platform::ui::KeyEventPoster::resetForTesting();
    state.ResumeTiming();
  }
}

const std::vector<uint8_t>& chunk() {
  static const auto pcm = platform::audio::pcmBytes(platform::audio::tone(440, 0.04));
  return pcm;
}

void BM_ChunkWork(benchmark::State& state) {
  setUp();
  auto& recording = WLAudioObjectManager::sharedManager();
  recording.beginRecord();
  for (auto _ : state) {
    recording.writePcmData(chunk());
    benchmark::DoNotOptimize(recording.isQuite(chunk()));
    benchmark::DoNotOptimize(WLiFlyWebApiAsrService::centerFrame(chunk()).dump(2));
  }
  recording.endRecord();
}

void BM_BareChunkBase64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::crypto::base64Encode(chunk()));
}

BENCHMARK(BM_ReleaseToPaste);
BENCHMARK(BM_BarePaste);
BENCHMARK(BM_ChunkWork);
BENCHMARK(BM_BareChunkBase64);

// Prints each pair's ratio and the absolute goals after the runs.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const double ns = r.GetAdjustedRealTime();
      const std::string name = r.benchmark_name();
      if (name == "BM_ReleaseToPaste") gReleaseNs = ns;
      if (name == "BM_BarePaste") gBarePasteNs = ns;
      if (name == "BM_ChunkWork") gChunkNs = ns;
      if (name == "BM_BareChunkBase64") gBareChunkNs = ns;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (gBarePasteNs > 0)
      std::printf("release to paste: %.3f ms (goal < 2 ms), %.1f x the bare paste\n", gReleaseNs / 1e6,
                  gReleaseNs / gBarePasteNs);
    if (gBareChunkNs > 0)
      std::printf("chunk work: %.3f ms per 40 ms chunk (goal < 5 ms), %.1f x the bare Base64\n", gChunkNs / 1e6,
                  gChunkNs / gBareChunkNs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

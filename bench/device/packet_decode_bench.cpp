// Packets sorted and decoded per second for mSBC over the RQ receiver, against bare
// sbc_decode of the same frames. Goal: the whole sorting path costs at most 1.05
// times the bare decode. Prints the ratio.
#include <benchmark/benchmark.h>
#include <sbc/sbc.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "device/ConnectionDataManager.h"
#include "device/UsbManager.h"
#include "platform/ble/sim_ble.h"
#include "platform/hid/sim_hid.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/settings.h"

namespace {

constexpr int kFrames = 400;  // 3 s of speech

std::vector<std::vector<uint8_t>> encodeFrames() {
  sbc_t enc;
  sbc_init_msbc(&enc, 0);
  enc.endian = SBC_LE;
  std::vector<std::vector<uint8_t>> frames;
  int16_t pcm[120];
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < 120; ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (f * 120 + i) / 16000.0));
    uint8_t out[64];
    ssize_t written = 0;
    sbc_encode(&enc, pcm, sizeof pcm, out, sizeof out, &written);
    frames.emplace_back(out, out + written);
  }
  sbc_finish(&enc);
  return frames;
}

const std::vector<std::vector<uint8_t>>& frames() {
  static auto f = encodeFrames();
  return f;
}

std::filesystem::path gHome;  // removed at the end

void setUpLink() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/orvane-bench-XXXXXX";
  if (mkdtemp(dir)) {
    gHome = dir;
    setenv("ORVANE_HOME", dir, 1);
  }
  platform::log::setSink([](const std::string&, const std::string&) {});
  platform::RunLoop::main().bindToCurrentThread();
  platform::Clock::setVirtual(true);
  platform::Settings::shared().setForTesting({{"usb", {{"receiverVendorId", 0x1D5A}}}});
  platform::SimHidBus::shared().install();
  platform::SimBleAir::shared().install();
  static auto receiver = std::make_shared<platform::SimHidDevice>(
      platform::SimHidDevice::Properties{0x1D5A, 0xCA10, 0xFF02, 1, "Marlo.RQ.USB", "RQ"});
  platform::SimHidBus::shared().plugIn(receiver);
  UsbManager::sharedUsbManager();
  platform::RunLoop::main().runUntilIdle();
}

void BM_BareMsbcDecode(benchmark::State& state) {
  const auto& f = frames();
  size_t samples = 0;
  for (auto _ : state) {
    sbc_t dec;
    sbc_init_msbc(&dec, 0);
    dec.endian = SBC_LE;
    uint8_t out[480];
    for (const auto& frame : f) {
      size_t written = 0;
      sbc_decode(&dec, frame.data(), frame.size(), out, sizeof out, &written);
      samples += written;
    }
    sbc_finish(&dec);
    benchmark::DoNotOptimize(samples);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_SortAndDecodeReceiverPackets(benchmark::State& state) {
  setUpLink();
  std::vector<std::vector<uint8_t>> packets;
  for (const auto& frame : frames()) {
    std::vector<uint8_t> p{0x0A, 0x01, 0x39};
    p.insert(p.end(), frame.begin(), frame.end());
    p.resize(64, 0);
    packets.push_back(std::move(p));
  }
  auto& cdm = ConnectionDataManager::sharedConnectionDataManager();
  size_t bytes = 0;
  cdm.pcmAudioCallBack([&](const std::vector<uint8_t>& pcm, bool) { bytes += pcm.size(); });
  for (auto _ : state) {
    for (const auto& p : packets) cdm.beginProcessingTheConnectionData(p, false);
    benchmark::DoNotOptimize(bytes);
  }
  if (bytes != static_cast<size_t>(state.iterations()) * kFrames * 240) state.SkipWithError("not every packet was decoded");
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_BareMsbcDecode);
BENCHMARK(BM_SortAndDecodeReceiverPackets);

// Keeps the time per iteration of each run to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.iterations > 0) seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto bare = reporter.seconds.find("BM_BareMsbcDecode");
  auto path = reporter.seconds.find("BM_SortAndDecodeReceiverPackets");
  if (bare != reporter.seconds.end() && path != reporter.seconds.end() && bare->second > 0) {
    double ratio = path->second / bare->second;
    std::printf("sorting path / bare decode: %.3f (goal <= 1.05)\n", ratio);
  }
  benchmark::Shutdown();
  std::error_code ec;
  if (!gHome.empty()) std::filesystem::remove_all(gHome, ec);
  return 0;
}

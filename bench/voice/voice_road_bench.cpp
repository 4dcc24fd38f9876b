// The voice road's own cost on the main thread, in a temporary home on the disk
// (removed at the end), with the global queue on its worker threads as in the program.
//
// - Key-up to paste: the voice key's release code through the packet sorter, the
//   press dispatcher, the coordinator (recording completed, recognizer ended) to the
//   paste, against the bare pasteboard write and key posts. Goal: under 2 ms.
// - Key-up to paste over the dictation service: the same, with the dictation
//   recognizer on a live TLS connection to the fake service on loopback: the end frame
//   out, the final result back through the network thread, the paste. Wall time.
//   Goal: 99th percentile under 5 ms.
// - Per packet: the mouse's speech packets (SBC over the USB receiver and over
//   Bluetooth LE) through the sorter, the decoder and the dictation recognizer's
//   consumer (WAV write, level, frame, Base64, send on a live loopback connection),
//   against bare sbc_decode of the same frames. Goal: at most 1.3 times. The ratio
//   is taken with both timed in turns in every iteration (a loaded machine slows
//   them alike); beside it, those of the medians and of the fastest of kRepetitions
//   runs of each benchmark.
// - Drain at connection open: a minute of speech queued while the connection opens,
//   then sent. Goal: no main-thread task over 5 ms.
// Each prints its ratio and the longest main-thread task.
#include <benchmark/benchmark.h>
#include <sbc/sbc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "device/MKeyManager.h"
#include "device/PressEventManager.h"
#include "device/UsbManager.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/hid/sim_hid.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/websocket/websocket.h"
#include "platform/ui/event.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/workspace.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "foundation/HRBSqliteOperation.h"
#include "foundation/SearchCmdModel.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/SearchCmdManager.h"
#include "voice/VoicePressEvents.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLSystemAsrService.h"
#include "voice/WLiFlyWebApiAsrService.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kReceiverVid = 0x1D5A;

std::filesystem::path gHome;
// Longest main-thread task by benchmark: the maximum and a quantile of the samples
// (a loaded machine preempts now and then; the quantile shows what is typical).
struct Longest {
  double maxMs = 0, quantileMs = 0;
  const char* quantile = "";
};
std::map<std::string, Longest> gLongestMs;

// The samples of every run of a benchmark (warm-up and repetitions) count together.
std::map<std::string, std::vector<int64_t>> gSamples;
void note(const std::string& name, const std::vector<int64_t>& taken, double q, const char* label) {
  auto& samples = gSamples[name];
  samples.insert(samples.end(), taken.begin(), taken.end());
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<size_t>(q * static_cast<double>(samples.size() - 1));
  gLongestMs[name] = {samples.back() / 1e6, samples[at] / 1e6, label};
}

std::string describe(const Longest& l) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f ms (%s %.3f ms)", l.maxMs, l.quantile, l.quantileMs);
  return text;
}

auto& loop() { return platform::RunLoop::main(); }
auto& coordinator() { return AudioMonitorServiceManger::sharedAudioMonitorServiceManger(); }
auto& cdm() { return ConnectionDataManager::sharedConnectionDataManager(); }

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/orvane-bench-XXXXXX";  // the disk, so syncing costs what it costs
  if (mkdtemp(dir)) {
    gHome = dir;
    setenv("ORVANE_HOME", dir, 1);
  }
  // ORVANE_BENCH_LOG=1 shows the log on standard error.
  const bool showLog = getenv("ORVANE_BENCH_LOG") != nullptr;
  platform::log::setSink([showLog](const std::string& line, const std::string&) {
    if (showLog) std::fputs(line.c_str(), stderr);
  });
  loop().bindToCurrentThread();
  platform::Clock::setVirtual(true);
  platform::GlobalQueue::setRunOnMainForTesting(false);
  platform::ui::Workspace::shared().setLaunchesProcesses(false);
  LanguageManger::sharedLanguageManger().setOutMode(1);
  VoicePressEvents::install();
  cdm().setPressEventHandler(PressEventManager::handler());
}

bool waitFor(const std::function<bool()>& pred, double seconds = 10) { return loop().runUntil(pred, seconds); }

// The speech packets of one link, as the simulated mouse sends them.
std::vector<std::vector<uint8_t>> speechPackets(simmouse::Link link, double seconds) {
  simmouse::SimulatedMouse mouse(simmouse::Profile::newProtocolReceiver(kReceiverVid));
  std::vector<std::vector<uint8_t>> packets;
  mouse.attach(link, [&](std::vector<uint8_t> p) { packets.push_back(std::move(p)); }, [] {});
  const double took = mouse.speak(simmouse::tone(440, seconds));
  loop().advance(took + 0.1);
  return packets;
}

// ---- key-up to paste ----

struct ReceiverRig {
  simmouse::SimulatedMouse mouse{simmouse::Profile::newProtocolReceiver(kReceiverVid)};
  simmouse::UsbReceiver usb{mouse};
  std::shared_ptr<platform::ScriptedAudioInputBackend> microphone = std::make_shared<platform::ScriptedAudioInputBackend>();
  ReceiverRig() {
    platform::Settings::shared().setForTesting({{"usb", {{"receiverVendorId", "0x1d5a"}}}});
    platform::SimHidBus::shared().install();
    microphone->setScript({platform::audio::tone(350, 5.0)});  // each press plays it from the start
    platform::AudioInput::setBackend(microphone);
    usb.plugIn();
    UsbManager::sharedUsbManager();
    loop().advance(5.0);
    platform::json description = {{"buttons", platform::json::array()}};
    for (const char* key : {"voice_key", "ai_key", "translate_key", "m_key"})
      description["buttons"].push_back({{"name", key}, {"long_default", 7}, {"short_default", 11}});
    DeviceConfigManger::sharedDeviceConfigManger().setJsonDic(description);
    MKeyManager::sharedMKeyManager().setVoiceKeyLong(7);
    LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");  // the system recognizer model
    platform::SpeechRecognizer::setScriptForTesting({{{2048, "hello"}}, "Hello world."});
    WLSystemAsrService::setAvailableForTesting(true);  // as on a platform that has one
  }
  ~ReceiverRig() {
    WLSystemAsrService::setAvailableForTesting(false);
    usb.unplug();
    loop().advance(2.0);
    platform::AudioInput::setBackend(nullptr);
  }
};

void BM_KeyUpToPaste(benchmark::State& state) {
  setUp();
  ReceiverRig rig;
  const auto keyUp = rig.mouse.keyCodePacket(0x22);
  std::vector<int64_t> longest;
  for (auto _ : state) {
    state.PauseTiming();
    rig.mouse.sendKeyCode(0x21);
    loop().advance(0.5);
    platform::ui::KeyEventPoster::resetForTesting();
    if (!coordinator().isRunning()) {
      state.SkipWithError("the press started no voice input");
      break;
    }
    loop().takeLongestTaskNanos();
    loop().setMeasuresTasks(true);
    state.ResumeTiming();
    const auto start = Clock::now();
    cdm().beginProcessingTheConnectionData(keyUp, false);
    const int64_t handler = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    while (platform::ui::KeyEventPoster::posted().size() < 2 && Clock::now() - start < std::chrono::seconds(2))
      loop().runUntilIdle();
    state.PauseTiming();
    loop().setMeasuresTasks(false);
    const int64_t task = loop().takeLongestTaskNanos();
    if (getenv("ORVANE_BENCH_LOG")) std::fprintf(stderr, "key-up: handler %.3f ms, longest task %.3f ms\n", handler / 1e6, task / 1e6);
    longest.push_back(std::max(handler, task));
    if (platform::ui::KeyEventPoster::posted().size() != 2) {
      state.SkipWithError("no paste");
      break;
    }
    loop().advance(1.0);
    state.ResumeTiming();
  }
  note("BM_KeyUpToPaste", longest, 0.5, "median");
}

void BM_BarePaste(benchmark::State& state) {
  setUp();
  for (auto _ : state) {
    auto& pb = platform::ui::Pasteboard::general();
    pb.clearContents();
    pb.setString("Hello world.");
    platform::ui::KeyEventPoster::post({9, true, 0x100000, platform::ui::EventTap::hid});
    platform::ui::KeyEventPoster::post({9, false, 0x100000, platform::ui::EventTap::hid});
    state.PauseTiming();
    platform::ui::KeyEventPoster::resetForTesting();
    state.ResumeTiming();
  }
}

// ---- key-up to paste over the dictation service ----

std::vector<double> gServicePasteMs;

void BM_KeyUpToPasteOverService(benchmark::State& state) {
  setUp();
  fakedictation::FakeDictationServer server{fakedictation::FakeDictationServer::Options{.tls = true}};
  {
    ReceiverRig rig;
    const auto& o = server.options();
    platform::Settings::shared().setForTesting(
        {{"usb", {{"receiverVendorId", "0x1d5a"}}},
         {"dictation", {{"host", server.host()}, {"appId", o.appId}, {"apiKey", o.apiKey}, {"apiSecret", o.apiSecret}}}});
    platform::WebSocket::setDefaultCaFile(server.certificateFile().string());
    LanguageManger::sharedLanguageManger().setAudioLanguage("mandarin");
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(2);
    const auto keyUp = rig.mouse.keyCodePacket(0x22);
    const auto speech = speechPackets(simmouse::Link::usb, 0.3);
    auto& recognizer = WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService();
    for (auto _ : state) {
      state.PauseTiming();
      fakedictation::ConnectionScript script;
      script.finalText = "Hello world.";
      server.pushScript(script);
      const size_t before = server.connections().size();
      rig.mouse.sendKeyCode(0x21);
      loop().advance(0.5);
      if (!coordinator().isRunning() || !waitFor([&] { return recognizer.isConnected(); })) {
        state.SkipWithError("the press opened no dictation connection");
        break;
      }
      const size_t half = speech.size() / 2;
      for (size_t i = 0; i < half; ++i) cdm().beginProcessingTheConnectionData(speech[i], false);
      waitFor([&] {
        const auto c = server.connections();
        return c.size() > before && c.back().frames.size() >= 2;
      });
      platform::ui::KeyEventPoster::resetForTesting();
      // The last speech goes out just before the release, as the mouse sends it.
      for (size_t i = half; i < speech.size(); ++i) cdm().beginProcessingTheConnectionData(speech[i], false);
      state.ResumeTiming();
      const auto start = Clock::now();
      cdm().beginProcessingTheConnectionData(keyUp, false);
      const bool pasted = waitFor([] { return platform::ui::KeyEventPoster::posted().size() >= 2; }, 5);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      state.PauseTiming();
      if (!pasted) {
        state.SkipWithError("no paste");
        break;
      }
      gServicePasteMs.push_back(ms);
      loop().advance(1.0);
      waitFor([&] { return server.openConnections() == 0; }, 5);
      state.ResumeTiming();
    }
    coordinator().resetForTesting();
    recognizer.resetForTesting();
    LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");
  }
  platform::WebSocket::setDefaultCaFile("");
}

// ---- spoken commands against 10,000 voice keywords ----

// One keyword saved as the settings page saves it, then the spoken command right after
// and once more: each on the main thread, timed whole. The store keeps the rows in
// memory, read whole once (at start-up, on the global queue: timed apart here).
std::map<std::string, std::vector<double>> gKeywordMs;
double gKeywordsReadMs = -1;

void BM_KeywordSaveAndSpokenCommand(benchmark::State& state) {
  setUp();
  auto& store = HRBSqliteOperation::shareOperation();
  const std::string table = SearchCmdManager::kTableName;
  store.cleanTableWithtableName(table);
  store.createTableWithtableName(table, SearchCmdModel{});
  std::vector<SearchCmdModel> rows;
  for (int i = 0; i < 10000; ++i) {
    SearchCmdModel m;
    m.keyword = "关键词" + std::to_string(i);
    m.content = "https://example.invalid/" + std::to_string(i);
    m.keywordType = "2";
    m.keyId = std::to_string(i);
    rows.push_back(std::move(m));
  }
  store.insertsDataBaseWithtableName(table, rows, [](const std::vector<SearchCmdModel>&) {});
  LanguageManger::sharedLanguageManger().setSearchEngine("https://search.invalid/?q=");
  auto& commands = SearchCmdManager::sharedSearchCmdManager();
  int n = 0;
  auto timed = [](const char* what, const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    gKeywordMs[what].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  };
  const auto readStart = Clock::now();
  store.selectFirstWithtableName<SearchCmdModel>(table, [](const SearchCmdModel&) { return false; });
  gKeywordsReadMs = std::chrono::duration<double, std::milli>(Clock::now() - readStart).count();
  for (auto _ : state) {
    SearchCmdModel m;
    m.keyword = "新词" + std::to_string(++n);
    m.content = "https://example.invalid/new";
    m.keywordType = "2";
    m.keyId = "n" + std::to_string(n);
    timed("settings save", [&] { store.insertDataBaseWithtableName(table, m, HRBCompletion{}); });
    timed("spoken command after a save", [&] { commands.requestMatchingCmd("打开天气预报"); });
    timed("spoken command", [&] { commands.requestMatchingCmd("打开天气预报"); });
    state.PauseTiming();
    loop().runUntilIdle();
    platform::ui::Workspace::shared().resetForTesting();
    state.ResumeTiming();
  }
  store.cleanTableWithtableName(table);
}

// ---- per packet with the dictation recognizer's consumer ----

struct DictationRig {
  fakedictation::FakeDictationServer server{fakedictation::FakeDictationServer::Options{.tls = true}};
  DictationRig() {
    const auto& o = server.options();
    platform::Settings::shared().setForTesting(
        {{"dictation", {{"host", server.host()}, {"appId", o.appId}, {"apiKey", o.apiKey}, {"apiSecret", o.apiSecret}}}});
    platform::WebSocket::setDefaultCaFile(server.certificateFile().string());
    LanguageManger::sharedLanguageManger().setAudioLanguage("mandarin");
    // The recognizer takes the device's audio.
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(2);
    coordinator().keyType = 7;
  }
  void begin() {
    coordinator().beginAsr();
    if (!waitFor([] { return WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService().isConnected(); }))
      std::fprintf(stderr, "the dictation connection did not open\n");
  }
  void end() {
    coordinator().endAsr();
    coordinator().resetForTesting();
    WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService().resetForTesting();
    waitFor([&] { return server.openConnections() == 0; }, 5);
  }
};

// Bare sbc_decode of every frame of the packets, as the link carries them.
size_t bareDecode(const std::vector<std::vector<uint8_t>>& packets, simmouse::Link link) {
  size_t samples = 0;
  sbc_t dec;
  sbc_init(&dec, 0);
  dec.endian = SBC_LE;
  uint8_t out[1024];
  for (const auto& p : packets) {
    const size_t skip = link == simmouse::Link::usb ? 1 : 0;
    for (size_t at = skip; at + 32 <= p.size(); at += 32) {
      size_t written = 0;
      sbc_decode(&dec, p.data() + at, 32, out, sizeof out, &written);
      samples += written;
    }
  }
  sbc_finish(&dec);
  return samples;
}

void BM_BareSbcDecode(benchmark::State& state) {
  const auto link = static_cast<simmouse::Link>(state.range(0));
  setUp();
  const auto packets = speechPackets(link, 3.0);
  for (auto _ : state) benchmark::DoNotOptimize(bareDecode(packets, link));
  state.SetItemsProcessed(state.iterations() * packets.size());
}

// Path and bare time of the same packets, taken in turns in every iteration, so a
// change of the machine's load slows both alike.
std::map<std::string, std::pair<double, double>> gPairedNs;

void BM_PacketPathToDictation(benchmark::State& state) {
  const auto link = static_cast<simmouse::Link>(state.range(0));
  setUp();
  const auto packets = speechPackets(link, 3.0);
  DictationRig rig;
  rig.begin();
  std::vector<int64_t> longest;
  longest.reserve(1 << 20);
  double pathNs = 0, bareNs = 0;
  for (auto _ : state) {
    const auto first = Clock::now();
    for (const auto& p : packets) {
      const auto start = Clock::now();
      cdm().beginProcessingTheConnectionData(p, link == simmouse::Link::ble);
      longest.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }
    const auto last = Clock::now();
    state.PauseTiming();
    benchmark::DoNotOptimize(bareDecode(packets, link));
    const auto bareEnd = Clock::now();
    pathNs += std::chrono::duration<double, std::nano>(last - first).count();
    bareNs += std::chrono::duration<double, std::nano>(bareEnd - last).count();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * packets.size());
  auto& paired = gPairedNs[std::to_string(state.range(0))];
  paired.first += pathNs;
  paired.second += bareNs;
  const bool reached = waitFor([&] {
    const auto c = rig.server.connections();
    return !c.empty() && c[0].frames.size() >= 2;
  }, 5);
  if (!reached) state.SkipWithError("nothing reached the service");
  rig.end();
  if (getenv("ORVANE_BENCH_LOG")) {
    auto sorted = longest;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty())
      std::fprintf(stderr,
                   "packet path: %zu packets, median %.3f ms, 99.9th percentile %.3f ms, longest %.3f ms (packet %zu)\n",
                   sorted.size(), sorted[sorted.size() / 2] / 1e6, sorted[sorted.size() * 999 / 1000] / 1e6,
                   sorted.back() / 1e6,
                   static_cast<size_t>(std::max_element(longest.begin(), longest.end()) - longest.begin()));
  }
  note("BM_PacketPathToDictation/" + std::to_string(state.range(0)), longest, 0.999, "99.9th percentile");
}

// ---- drain at connection open ----

void BM_DrainAtOpen(benchmark::State& state) {
  setUp();
  const auto packets = speechPackets(simmouse::Link::usb, 3.0);
  const size_t cap = WLiFlyWebApiAsrService::kMaxPendingBytes;
  DictationRig rig;
  waitFor([] { return false; }, 0.5);  // what earlier benchmarks left on the main queue
  std::vector<int64_t> longest;
  for (auto _ : state) {
    state.PauseTiming();
    // The opening's callback waits on the main queue while a minute of speech arrives.
    const size_t before = rig.server.connections().size();
    coordinator().beginAsr();
    size_t fed = 0;
    while (fed < cap) {
      for (const auto& p : packets) {
        cdm().beginProcessingTheConnectionData(p, false);
        fed += 2 * 256;  // two SBC frames of 128 samples
        if (fed >= cap) break;
      }
    }
    loop().takeLongestTaskNanos();
    loop().setMeasuresTasks(true);
    state.ResumeTiming();
    const bool drained = waitFor([&] {
      const auto c = rig.server.connections();
      return c.size() > before && c.back().frames.size() + 8 >= fed / 512;  // about all of it, a frame a packet
    });
    state.PauseTiming();
    loop().setMeasuresTasks(false);
    const int64_t took = loop().takeLongestTaskNanos();
    if (getenv("ORVANE_BENCH_LOG")) std::fprintf(stderr, "drain: longest task %.3f ms\n", took / 1e6);
    longest.push_back(took);
    if (!drained && !rig.server.connections().empty())
      std::fprintf(stderr, "fed %zu bytes, %zu frames reached the service\n", fed, rig.server.connections().back().frames.size());
    rig.end();
    if (!drained) {
      state.SkipWithError("the queued speech was not sent");
      break;
    }
    state.ResumeTiming();
  }
  note("BM_DrainAtOpen", longest, 0.5, "median");
}

BENCHMARK(BM_KeyUpToPaste)->Iterations(50);
BENCHMARK(BM_BarePaste);
BENCHMARK(BM_KeyUpToPasteOverService)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordSaveAndSpokenCommand)->Iterations(30)->Unit(benchmark::kMillisecond);
constexpr int kRepetitions = 5;
BENCHMARK(BM_BareSbcDecode)
    ->Arg(static_cast<int>(simmouse::Link::usb))
    ->Arg(static_cast<int>(simmouse::Link::ble))
    ->Repetitions(kRepetitions);
BENCHMARK(BM_PacketPathToDictation)
    ->Arg(static_cast<int>(simmouse::Link::usb))
    ->Arg(static_cast<int>(simmouse::Link::ble))
    ->MinTime(0.5)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_DrainAtOpen)->Iterations(5);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.iterations <= 0 || r.run_type != Run::RT_Iteration) continue;
      ns[r.run_name.str()] = r.GetAdjustedRealTime();
      repeated[r.run_name.str()].push_back(r.GetAdjustedRealTime());
    }
  }
  std::map<std::string, double> ns;                     // the last run of each
  std::map<std::string, std::vector<double>> repeated;  // every repetition
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

std::string longestOf(const std::string& name) {
  for (const auto& [n, l] : gLongestMs)
    if (name.rfind(n, 0) == 0) return describe(l);
  return "-";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& ns = reporter.ns;
  auto ratio = [&](const std::string& a, const std::string& b) {
    return ns.count(a) && ns.count(b) && ns[b] > 0 ? ns[a] / ns[b] : 0.0;
  };
  if (ns.count("BM_KeyUpToPaste/iterations:50"))
    std::printf("key-up to paste: %.3f ms (goal < 2 ms), %.1f x the bare paste; longest main-thread task %s\n",
                ns["BM_KeyUpToPaste/iterations:50"] / 1e6, ratio("BM_KeyUpToPaste/iterations:50", "BM_BarePaste"),
                longestOf("BM_KeyUpToPaste").c_str());
  if (!gServicePasteMs.empty()) {
    auto sorted = gServicePasteMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("key-up to paste over the loopback dictation service: median %.3f ms, 99th percentile %.3f ms "
                "(goal < 5 ms), %zu inputs\n",
                median(sorted), sorted[(sorted.size() - 1) * 99 / 100], sorted.size());
  }
  for (auto& [what, ms] : gKeywordMs) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s with 10,000 keywords: median %.3f ms, longest %.3f ms (goal: no main-thread task over 5 ms)\n",
                what.c_str(), median(ms), ms.back());
  }
  if (gKeywordsReadMs >= 0)
    std::printf("10,000 keywords read into memory (once, at start-up on the global queue): %.3f ms\n",
                gKeywordsReadMs);
  const std::string repeats = "/repeats:" + std::to_string(kRepetitions);
  for (const char* link : {"0", "1"}) {
    const std::string path = std::string("BM_PacketPathToDictation/") + link + "/min_time:0.500" + repeats;
    const std::string bare = std::string("BM_BareSbcDecode/") + link + repeats;
    const auto& p = reporter.repeated[path];
    const auto& b = reporter.repeated[bare];
    const auto& paired = gPairedNs[link];
    if (!p.empty() && !b.empty())
      std::printf("SBC over %s, packet path to the dictation service / bare sbc_decode: %.3f taken in turns "
                  "(goal <= 1.3); %.3f for the medians of %d runs, %.3f for the fastest; longest packet %s\n",
                  *link == '0' ? "the USB receiver" : "Bluetooth LE",
                  paired.second > 0 ? paired.first / paired.second : 0.0, median(p) / median(b), kRepetitions,
                  fastest(p) / fastest(b), longestOf(path).c_str());
  }
  if (gLongestMs.count("BM_DrainAtOpen"))
    std::printf("drain of a minute of speech at connection open: longest main-thread task %s (goal <= 5 ms)\n",
                describe(gLongestMs["BM_DrainAtOpen"]).c_str());
  benchmark::Shutdown();
  std::error_code ec;
  if (!gHome.empty()) std::filesystem::remove_all(gHome, ec);
  return 0;
}

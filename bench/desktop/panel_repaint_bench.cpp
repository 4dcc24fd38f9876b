// The main thread's work for one partial text while the panel streams: the model
// update, the repaint check of every window (its signature) and the panel's paint by
// the one cairo/Pango painter, into an offscreen surface of the panel's size (what
// the GTK draw handler does). Against the bare Pango drawing of the same text.
// Goal: the longest such task under 5 ms, the main thread's goal. Prints the longest
// task in the thread's CPU time (after the first paint, which loads the fonts) and
// the ratio of the means.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>

#include "platform/desktop/painter.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/window.h"
#include "voice/SpeechParsingManager.h"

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
}

// Partial texts as they stream: each a few words longer than the last.
const char* kWords[] = {"今天", "天气", "很好", " we ", "walk", " to ", "the ", "river", "，", "然后", "回家", "。"};
std::string partial(size_t step) {
  std::string s;
  for (size_t i = 0; i <= step % 60; ++i) s += kWords[i % std::size(kWords)];
  return s;
}

// The main thread's own time: a shared, loaded machine preempts it, which is no cost of ours.
double threadNanos() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double gPanelNs = 0, gBareNs = 0, gLongestNs = 0;

void BM_PanelRepaint(benchmark::State& state) {
  setUp();
  auto& panel = SpeechParsingManager::sharedSpeechParsingManager();
  panel.showWindow(1, false);
  auto window = panel.window();
  const auto f = window->frame();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(f.width()),
                                                        static_cast<int>(f.height()));
  // The first paint loads the fonts, once per process at the panel's first show.
  for (int i = 0; i < 3; ++i) {
    cairo_t* cr = cairo_create(surface);
    platform::desktop::paintWindow(cr, *window);
    cairo_destroy(cr);
  }
  uint64_t last = 0;
  size_t step = 0;
  double longest = 0;
  for (auto _ : state) {
    const double t0 = threadNanos();
    panel.setRplText(partial(step++));
    const uint64_t sig = platform::desktop::paintSignature(*window);
    if (sig != last) {
      cairo_t* cr = cairo_create(surface);
      platform::desktop::paintWindow(cr, *window);
      cairo_destroy(cr);
      last = sig;
    }
    longest = std::max(longest, threadNanos() - t0);
  }
  cairo_surface_destroy(surface);
  gLongestNs = std::max(gLongestNs, longest);
}
BENCHMARK(BM_PanelRepaint);

void BM_BarePangoText(benchmark::State& state) {
  setUp();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 278, 120);
  size_t step = 0;
  for (auto _ : state) {
    const std::string text = partial(step++);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_from_string("Sans 13px");
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_width(layout, 258 * PANGO_SCALE);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    cairo_move_to(cr, 10, 10);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_BarePangoText);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.benchmark_name() == "BM_PanelRepaint") gPanelNs = r.GetAdjustedRealTime();
      if (r.benchmark_name() == "BM_BarePangoText") gBareNs = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (gBareNs > 0)
      std::printf("panel repaint per partial text: longest %.3f ms (goal < 5 ms), mean %.1f x the bare Pango text\n",
                  gLongestNs / 1e6, gPanelNs / gBareNs);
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

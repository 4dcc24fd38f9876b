// The main run loop inside GLib's main context.
#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/runloop.h"
#include "tests/desktop/desktop_fixture.h"

using platform::Clock;
using platform::MainQueue;

namespace {

class GLibLoop : public desktoptest::Desktop {
 protected:
  // One blocking GLib iteration at a time, with a guard that ends a wait nobody wakes.
  bool iterateUntil(const std::function<bool()>& done) {
    static std::atomic<bool> expired;
    expired = false;
    guint guard = g_timeout_add(3000, [](gpointer) -> gboolean {
      expired = true;
      return G_SOURCE_REMOVE;
    }, nullptr);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(guard);
    return done();
  }
};

}  // namespace

TEST_F(GLibLoop, APostFromAnotherThreadWakesTheContext) {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::atomic<bool> ran{false};
  std::atomic<double> latency{-1};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the context is asleep by then
    const auto posted = std::chrono::steady_clock::now();
    MainQueue::post([&, posted] {
      latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - posted).count();
      ran = MainQueue::isMainThread();
    });
  });
  const bool woke = iterateUntil([&] { return ran.load(); });
  poster.join();
  ASSERT_TRUE(woke) << "the post did not wake GLib";
  // Woken by the post itself, not by whatever else happens to wake the context.
  EXPECT_LT(latency.load(), 0.2);
}

TEST_F(GLibLoop, RealTimeTimersFireFromTheContextAtTheirTime) {
  Clock::setVirtual(false);
  const auto start = std::chrono::steady_clock::now();
  double firedAfter = -1;
  MainQueue::postAfter(0.08, [&] {
    firedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  const bool fired = iterateUntil([&] { return firedAfter >= 0; });
  Clock::setVirtual(true);
  ASSERT_TRUE(fired);
  EXPECT_GE(firedAfter, 0.08);
  EXPECT_LT(firedAfter, 1.0);
}

TEST_F(GLibLoop, RunAndStopHandOverToTheGLibMainLoop) {
  std::thread([] { MainQueue::post([] { platform::RunLoop::main().stop(); }); }).detach();
  guint guard = g_timeout_add(3000, [](gpointer) -> gboolean {
    ADD_FAILURE() << "run() did not hand over to GLib or stop() did not quit it";
    platform::RunLoop::main().stop();
    return G_SOURCE_REMOVE;
  }, nullptr);
  platform::RunLoop::main().run();  // stop() is for good; no other test runs the loop
  g_source_remove(guard);
}

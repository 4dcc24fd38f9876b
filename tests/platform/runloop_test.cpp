#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <thread>

#include "platform/runloop.h"
#include "tests/support/test_env.h"

using namespace platform;

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::resetPlatform(); }
};

TEST_F(RunLoopTest, VirtualTimersFireInDueOrderOnlyWhenAdvanced) {
  std::vector<int> order;
  MainQueue::postAfter(0.5, [&] { order.push_back(2); });
  MainQueue::postAfter(0.2, [&] { order.push_back(1); });
  MainQueue::postAfter(0.5, [&] { order.push_back(3); });  // same due time: posting order
  testenv::advance(0.19);
  EXPECT_TRUE(order.empty());
  testenv::advance(0.01);
  EXPECT_EQ(order, (std::vector<int>{1}));
  testenv::advance(0.3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, TimerPostedByATimerFiresWithinTheSameAdvance) {
  std::vector<double> at;
  double start = Clock::now();
  MainQueue::postAfter(1.0, [&] {
    at.push_back(Clock::now() - start);
    MainQueue::postAfter(1.0, [&] { at.push_back(Clock::now() - start); });
  });
  testenv::advance(5.0);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_DOUBLE_EQ(at[0], 1.0);
  EXPECT_DOUBLE_EQ(at[1], 2.0);
  EXPECT_DOUBLE_EQ(Clock::now() - start, 5.0);
}

TEST_F(RunLoopTest, RepeatingTimerAndCancel) {
  int ticks = 0;
  Token t = MainQueue::repeating(1.0, [&] { ++ticks; }, 0.1);
  testenv::advance(0.1);
  EXPECT_EQ(ticks, 1);
  testenv::advance(55.0);
  EXPECT_EQ(ticks, 56);
  MainQueue::cancel(t);
  testenv::advance(10.0);
  EXPECT_EQ(ticks, 56);
}

TEST_F(RunLoopTest, CancelledOneShotNeverFires) {
  bool fired = false;
  Token t = MainQueue::postAfter(0.5, [&] { fired = true; });
  MainQueue::cancel(t);
  testenv::advance(1.0);
  EXPECT_FALSE(fired);
  MainQueue::cancel(Token{});  // harmless
}

TEST_F(RunLoopTest, PostsFromOtherThreadsRunOnMain) {
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k) MainQueue::post([&] {
        EXPECT_TRUE(MainQueue::isMainThread());
        ++count;
      });
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return count == 400; }, 5.0));
}

TEST_F(RunLoopTest, DispatchGroupNotifiesWhenEmpty) {
  DispatchGroup group;
  int notified = 0;
  group.notify([&] { ++notified; });
  testenv::runUntilIdle();
  EXPECT_EQ(notified, 1);  // empty group: at once

  group.enter();
  group.enter();
  group.notify([&] { ++notified; });
  group.leave();
  testenv::runUntilIdle();
  EXPECT_EQ(notified, 1);
  group.leave();
  group.leave();  // unbalanced: ignored
  testenv::runUntilIdle();
  EXPECT_EQ(notified, 2);
}

TEST_F(RunLoopTest, GlobalQueueRunsOnMainInTestsAndItsTimersMoveWithVirtualTime) {
  ASSERT_TRUE(GlobalQueue::runsOnMain());
  int ran = 0;
  GlobalQueue::postAfter(2.0, [&] { ++ran; });
  testenv::advance(1.9);
  EXPECT_EQ(ran, 0);
  testenv::advance(0.1);
  EXPECT_EQ(ran, 1);
}

TEST_F(RunLoopTest, GlobalQueuePoolRunsOffMain) {
  GlobalQueue::setRunOnMainForTesting(false);
  std::atomic<bool> offMain{false};
  std::atomic<bool> done{false};
  GlobalQueue::post([&] {
    offMain = !MainQueue::isMainThread();
    MainQueue::post([&] { done = true; });
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 5.0));
  EXPECT_TRUE(offMain);
  GlobalQueue::setRunOnMainForTesting(true);
}

TEST_F(RunLoopTest, ThreadHasItsOwnRunLoop) {
  Thread thread("firmware");
  thread.start();
  std::atomic<bool> onThread{false};
  std::atomic<bool> done{false};
  thread.runLoop().post([&] {
    onThread = thread.runLoop().isCurrentThread() && !MainQueue::isMainThread();
    MainQueue::post([&] { done = true; });
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 5.0));
  EXPECT_TRUE(onThread);
  thread.stop();
  EXPECT_FALSE(thread.isRunning());
}

TEST_F(RunLoopTest, UnixTimeMovesWithVirtualTime) {
  double before = Clock::unixNow();
  testenv::advance(3600);
  EXPECT_NEAR(Clock::unixNow() - before, 3600, 1e-6);
}

TEST_F(RunLoopTest, ManyTimersWithCancelsAndARepeatingOneKeepDueThenPostingOrder) {
  std::vector<int> order;
  std::vector<Token> tokens;
  // (due in hundredths, posting order, label) of what should fire.
  std::vector<std::tuple<int, int, int>> want;
  // Due times 0.1 .. 1.0 s posted in a scrambled order, three per due time; every fourth cancelled.
  for (int i = 0; i < 30; ++i) {
    const int due = ((i * 7) % 10 + 1) * 10;
    tokens.push_back(MainQueue::postAfter(due / 100.0, [&order, i] { order.push_back(i); }));
    if (i % 4 != 0) want.emplace_back(due, i, i);
  }
  for (int i = 0; i < 30; i += 4) MainQueue::cancel(tokens[i]);
  MainQueue::cancel(tokens[0]);  // twice: harmless
  int ticks = 0;
  Token repeating = MainQueue::repeating(0.25, [&] { order.push_back(100 + ++ticks); });
  for (int k = 1; k <= 4; ++k) want.emplace_back(25 * k, 30 + k, 100 + k);  // rescheduled after the others
  EXPECT_EQ(RunLoop::main().pendingTimers(), 30u - 8u + 1u);
  testenv::advance(1.0);
  MainQueue::cancel(repeating);
  std::sort(want.begin(), want.end());
  std::vector<int> labels;
  for (const auto& w : want) labels.push_back(std::get<2>(w));
  EXPECT_EQ(order, labels);
  EXPECT_EQ(RunLoop::main().pendingTimers(), 0u);
}

// Run loop, queues and time.
//
// The main thread runs RunLoop::main(): a queue of tasks and a heap of timers.
// Time comes from one process-wide clock. Tests switch it to virtual time, where
// nothing moves until advance() is called; advance() fires due timers in order of
// their due time and drains the queue after each one, so a 55 s reconnect or a
// 1 s poll runs in microseconds. Posting from any thread is safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

using Task = std::function<void()>;

// Identifies a posted timer so it can be cancelled. A default token names nothing.
struct Token {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const Token&) const = default;
};

// The process clock: seconds since an arbitrary origin, real or virtual.
class Clock {
 public:
  static double now();
  // The same in whole nanoseconds: timers are kept in these, so sums of delays are exact.
  static int64_t nowNanos();
  // Wall-clock seconds since 1970 as the system sees it; under virtual time the
  // virtual offset is added, so time texts move with advance() too.
  static double unixNow();
  static bool isVirtual();
  // Virtual time starts at the real time of the switch; advance() moves it.
  static void setVirtual(bool on);
  static void advanceVirtual(double seconds);  // only the clock; RunLoop::advance fires timers
  static void advanceNanos(int64_t nanos);
};

class RunLoop {
 public:
  // The main run loop. The first thread that runs it (or calls bindToCurrentThread)
  // becomes the main thread.
  static RunLoop& main();

  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  void bindToCurrentThread();
  bool isCurrentThread() const;

  void post(Task task);
  Token postAfter(double seconds, Task task);
  // Fires first after `firstDelay`, then every `interval` until cancelled.
  Token repeating(double interval, Task task, double firstDelay = -1);
  void cancel(Token token);

  // Runs until stop(). Under virtual time it waits for posted tasks only.
  void run();
  void stop();

  // Runs every queued task, including tasks they post, without moving the clock;
  // timers already due fire too.
  void runUntilIdle();
  // Virtual time: moves the clock by `seconds`, firing due timers in order.
  void advance(double seconds);
  // Processes tasks until pred() holds or `timeoutSeconds` of wall time pass (for
  // real sockets and threads in tests). Returns pred().
  bool runUntil(const std::function<bool()>& pred, double timeoutSeconds);

  size_t pendingTimers() const;
  // Diagnostics for benchmarks: while on, each task and timer callback is timed on
  // the wall clock; takeLongestTaskNanos() returns the longest since the last call.
  void setMeasuresTasks(bool on) { measures_ = on; }
  int64_t takeLongestTaskNanos() { return longestTask_.exchange(0); }

  // An outside event loop that runs this one (the desktop's GLib main context):
  // `wake` is called from any thread, under the loop's lock, when a task is posted
  // or a timer is set, and must not call back into the loop; run() hands over to
  // `run` and stop() calls `quit`. The outside loop dispatches with runUntilIdle().
  struct Driver {
    std::function<void()> wake, run, quit;
  };
  void setDriver(Driver driver);
  // Clock nanoseconds until there is work: 0 when a task waits or a timer is due,
  // -1 when none will be (under virtual time timers wait for advance()).
  int64_t nanosUntilWork() const;
  // Drops every task and timer (tests only).
  void resetForTesting();

 private:
  struct Timer {
    uint64_t id;
    int64_t due;  // nanoseconds
    uint64_t seq;
    int64_t interval;  // nanoseconds; 0 for one-shot
    Task task;
  };
  bool runOneTask();
  void runTask(Task& task);
  bool fireOneDueTimer(int64_t now);
  int64_t nextDue() const;  // kNever when none

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  // Timers by id, and their ids in firing order (due time, then posting order).
  std::unordered_map<uint64_t, Timer> timers_;
  std::map<std::pair<int64_t, uint64_t>, uint64_t> order_;
  uint64_t nextId_ = 1;
  uint64_t seq_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> measures_{false};
  std::atomic<int64_t> longestTask_{0};
  std::atomic<std::thread::id> owner_{};
  Driver driver_;  // guarded by mutex_
  friend class Clock;
  static void wakeAll();
};

// The main queue: tasks and timers of the main run loop.
struct MainQueue {
  static void post(Task task) { RunLoop::main().post(std::move(task)); }
  static Token postAfter(double seconds, Task task) { return RunLoop::main().postAfter(seconds, std::move(task)); }
  static Token repeating(double interval, Task task, double firstDelay = -1) {
    return RunLoop::main().repeating(interval, std::move(task), firstDelay);
  }
  static void cancel(Token token) { RunLoop::main().cancel(token); }
  static bool isMainThread() { return RunLoop::main().isCurrentThread(); }
};

// The default-priority global queue: a small thread pool. Its timers are kept by
// the main run loop (so they move with virtual time) and run on the pool. Tests
// can make it serial on the main queue so its work is deterministic.
class GlobalQueue {
 public:
  static void post(Task task);
  static Token postAfter(double seconds, Task task);
  static void cancel(Token token) { RunLoop::main().cancel(token); }
  static void setRunOnMainForTesting(bool on);
  static bool runsOnMain();
};

// Counts outstanding work; notify runs on the main queue when the count is zero
// (at once, posted, when it already is).
class DispatchGroup {
 public:
  DispatchGroup();
  void enter();
  void leave();
  void notify(Task task);

 private:
  struct State {
    std::mutex mutex;
    int count = 0;
    std::vector<Task> waiting;
  };
  std::shared_ptr<State> state_;
};

// A named thread with a run loop of its own.
class Thread {
 public:
  explicit Thread(std::string name);
  ~Thread();  // stops and joins
  void start();
  void stop();
  RunLoop& runLoop() { return loop_; }
  bool isRunning() const { return running_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  RunLoop loop_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace platform

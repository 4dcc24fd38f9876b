#include "platform/runloop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace platform {

namespace {

std::mutex gClockMutex;
bool gVirtual = false;
int64_t gVirtualNow = 0;   // steady nanoseconds under virtual time
int64_t gUnixOffset = 0;   // unix nanoseconds minus steady nanoseconds, fixed at the switch

int64_t steadyNanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}
int64_t realUnixNanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}
int64_t toNanos(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e9)); }

std::mutex gLoopsMutex;
std::set<RunLoop*>& loops() {
  static std::set<RunLoop*> s;
  return s;
}

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

}  // namespace

int64_t Clock::nowNanos() {
  std::lock_guard<std::mutex> lock(gClockMutex);
  return gVirtual ? gVirtualNow : steadyNanos();
}

double Clock::now() { return static_cast<double>(nowNanos()) / 1e9; }

double Clock::unixNow() {
  std::lock_guard<std::mutex> lock(gClockMutex);
  return static_cast<double>(gVirtual ? gVirtualNow + gUnixOffset : realUnixNanos()) / 1e9;
}

bool Clock::isVirtual() {
  std::lock_guard<std::mutex> lock(gClockMutex);
  return gVirtual;
}

void Clock::setVirtual(bool on) {
  {
    std::lock_guard<std::mutex> lock(gClockMutex);
    if (on == gVirtual) return;
    gVirtual = on;
    if (on) {
      gVirtualNow = steadyNanos();
      gUnixOffset = realUnixNanos() - gVirtualNow;
    }
  }
  RunLoop::wakeAll();
}

void Clock::advanceVirtual(double seconds) { advanceNanos(toNanos(seconds)); }

void Clock::advanceNanos(int64_t nanos) {
  {
    std::lock_guard<std::mutex> lock(gClockMutex);
    if (gVirtual && nanos > 0) gVirtualNow += nanos;
  }
  RunLoop::wakeAll();
}

void RunLoop::wakeAll() {
  std::lock_guard<std::mutex> lock(gLoopsMutex);
  for (RunLoop* loop : loops()) {
    std::lock_guard<std::mutex> l(loop->mutex_);
    loop->cv_.notify_all();
    if (loop->driver_.wake) loop->driver_.wake();
  }
}

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop();  // never destroyed
  return *loop;
}

RunLoop::RunLoop() {
  std::lock_guard<std::mutex> lock(gLoopsMutex);
  loops().insert(this);
}

RunLoop::~RunLoop() {
  std::lock_guard<std::mutex> lock(gLoopsMutex);
  loops().erase(this);
}

void RunLoop::bindToCurrentThread() { owner_ = std::this_thread::get_id(); }

bool RunLoop::isCurrentThread() const {
  if (owner_.load() == std::thread::id{}) const_cast<RunLoop*>(this)->bindToCurrentThread();
  return owner_.load() == std::this_thread::get_id();
}

void RunLoop::post(Task task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  cv_.notify_all();
  if (driver_.wake) driver_.wake();
}

Token RunLoop::postAfter(double seconds, Task task) {
  return repeating(0, std::move(task), seconds < 0 ? 0 : seconds);
}

Token RunLoop::repeating(double interval, Task task, double firstDelay) {
  if (!task) return {};
  if (firstDelay < 0) firstDelay = interval;
  int64_t due = Clock::nowNanos() + toNanos(firstDelay);
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t id = nextId_++;
  const uint64_t seq = seq_++;
  timers_[id] = Timer{id, due, seq, std::max<int64_t>(0, toNanos(interval)), std::move(task)};
  order_.emplace(std::make_pair(due, seq), id);
  cv_.notify_all();
  if (driver_.wake) driver_.wake();
  return Token{id};
}

void RunLoop::cancel(Token token) {
  if (!token) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = timers_.find(token.id);
  if (it == timers_.end()) return;
  order_.erase({it->second.due, it->second.seq});
  timers_.erase(it);
}

size_t RunLoop::pendingTimers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.size();
}

void RunLoop::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.clear();
  timers_.clear();
  order_.clear();
}

int64_t RunLoop::nextDue() const { return order_.empty() ? kNever : order_.begin()->first.first; }

void RunLoop::runTask(Task& task) {
  if (!measures_) {
    task();
    return;
  }
  const int64_t start = steadyNanos();
  task();
  const int64_t took = steadyNanos() - start;
  int64_t longest = longestTask_.load();
  while (took > longest && !longestTask_.compare_exchange_weak(longest, took)) {
  }
}

bool RunLoop::runOneTask() {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  runTask(task);
  return true;
}

bool RunLoop::fireOneDueTimer(int64_t now) {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (order_.empty() || order_.begin()->first.first > now) return false;
    const uint64_t id = order_.begin()->second;
    order_.erase(order_.begin());
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    Timer& timer = it->second;
    if (timer.interval > 0) {
      timer.due += timer.interval;
      if (timer.due <= now && !Clock::isVirtual()) timer.due = now + timer.interval;  // no burst after a stall
      timer.seq = seq_++;
      order_.emplace(std::make_pair(timer.due, timer.seq), id);
      task = timer.task;
    } else {
      task = std::move(timer.task);
      timers_.erase(it);
    }
  }
  runTask(task);
  return true;
}

void RunLoop::runUntilIdle() {
  for (;;) {
    bool did = false;
    while (runOneTask()) did = true;
    if (fireOneDueTimer(Clock::nowNanos())) did = true;
    if (!did) return;
  }
}

void RunLoop::advance(double seconds) {
  runUntilIdle();
  if (!Clock::isVirtual()) return;
  const int64_t target = Clock::nowNanos() + std::max<int64_t>(0, toNanos(seconds));
  for (;;) {
    int64_t due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      due = nextDue();
    }
    if (due > target) break;
    int64_t now = Clock::nowNanos();
    if (due > now) Clock::advanceNanos(due - now);
    fireOneDueTimer(Clock::nowNanos());
    runUntilIdle();
  }
  int64_t now = Clock::nowNanos();
  if (target > now) Clock::advanceNanos(target - now);
  runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(timeoutSeconds));
  for (;;) {
    runUntilIdle();
    if (pred()) return true;
    if (steady_clock::now() >= deadline) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!tasks_.empty()) continue;
    auto wakeAt = deadline;
    if (!Clock::isVirtual()) {
      int64_t due = nextDue();
      if (due != kNever) wakeAt = std::min(wakeAt, steady_clock::now() + nanoseconds(std::max<int64_t>(0, due - Clock::nowNanos())));
    }
    // A short cap: a predicate may watch state that other threads change without posting.
    wakeAt = std::min(wakeAt, steady_clock::now() + milliseconds(5));
    cv_.wait_until(lock, wakeAt);
  }
}

void RunLoop::setDriver(Driver driver) {
  std::lock_guard<std::mutex> lock(mutex_);
  driver_ = std::move(driver);
}

int64_t RunLoop::nanosUntilWork() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tasks_.empty()) return 0;
  int64_t due = nextDue();
  if (due == kNever) return -1;
  int64_t wait = due - Clock::nowNanos();
  if (wait <= 0) return 0;
  return Clock::isVirtual() ? -1 : wait;
}

void RunLoop::run() {
  bindToCurrentThread();
  if (Task outside = [this] { std::lock_guard<std::mutex> lock(mutex_); return driver_.run; }()) {
    if (!stop_) outside();
    return;
  }
  while (!stop_) {
    runUntilIdle();
    if (stop_) break;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!tasks_.empty() || stop_) continue;
    int64_t due = nextDue();
    if (due == kNever) {
      cv_.wait(lock);
    } else if (Clock::isVirtual()) {
      cv_.wait_for(lock, std::chrono::milliseconds(10));
    } else {
      int64_t wait = due - Clock::nowNanos();
      if (wait > 0) cv_.wait_for(lock, std::chrono::nanoseconds(wait));
    }
  }
}

void RunLoop::stop() {
  stop_ = true;
  Task quit;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
    quit = driver_.quit;
  }
  if (quit) quit();
}

// ---- GlobalQueue ----

namespace {

class Pool {
 public:
  static Pool& shared() {
    static Pool* pool = new Pool(4);  // never destroyed: workers may outlive statics
    return *pool;
  }
  void post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_one();
  }

 private:
  explicit Pool(int n) {
    for (int i = 0; i < n; ++i) std::thread([this] { work(); }).detach();
  }
  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
};

std::atomic<bool> gGlobalOnMain{false};

}  // namespace

void GlobalQueue::post(Task task) {
  if (!task) return;
  if (gGlobalOnMain) {
    RunLoop::main().post(std::move(task));
  } else {
    Pool::shared().post(std::move(task));
  }
}

Token GlobalQueue::postAfter(double seconds, Task task) {
  auto shared = std::make_shared<Task>(std::move(task));
  return RunLoop::main().postAfter(seconds, [shared] {
    if (gGlobalOnMain) (*shared)();
    else Pool::shared().post(*shared);
  });
}

void GlobalQueue::setRunOnMainForTesting(bool on) { gGlobalOnMain = on; }
bool GlobalQueue::runsOnMain() { return gGlobalOnMain; }

// ---- DispatchGroup ----

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ++state_->count;
}

void DispatchGroup::leave() {
  std::vector<Task> ready;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->count == 0) return;  // unbalanced leave: ignored
    if (--state_->count == 0) ready.swap(state_->waiting);
  }
  for (auto& t : ready) MainQueue::post(std::move(t));
}

void DispatchGroup::notify(Task task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->count > 0) {
      state_->waiting.push_back(std::move(task));
      return;
    }
  }
  MainQueue::post(std::move(task));
}

// ---- Thread ----

Thread::Thread(std::string name) : name_(std::move(name)) {}

Thread::~Thread() { stop(); }

void Thread::start() {
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { loop_.run(); });
}

void Thread::stop() {
  if (!running_.exchange(false)) return;
  loop_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform

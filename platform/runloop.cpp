#include "platform/runloop.h"

#include <algorithm>
#include <limits>
#include <set>

namespace platform {

namespace {

std::mutex gClockMutex;
bool gVirtual = false;
double gVirtualNow = 0;      // steady seconds under virtual time
double gUnixOffset = 0;      // unix seconds minus steady seconds, fixed at the switch

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
double realUnixSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::mutex gLoopsMutex;
std::set<RunLoop*>& loops() {
  static std::set<RunLoop*> s;
  return s;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

double Clock::now() {
  std::lock_guard<std::mutex> lock(gClockMutex);
  return gVirtual ? gVirtualNow : steadySeconds();
}

double Clock::unixNow() {
  std::lock_guard<std::mutex> lock(gClockMutex);
  return gVirtual ? gVirtualNow + gUnixOffset : realUnixSeconds();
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
      gVirtualNow = steadySeconds();
      gUnixOffset = realUnixSeconds() - gVirtualNow;
    }
  }
  RunLoop::wakeAll();
}

void Clock::advanceVirtual(double seconds) {
  {
    std::lock_guard<std::mutex> lock(gClockMutex);
    if (gVirtual && seconds > 0) gVirtualNow += seconds;
  }
  RunLoop::wakeAll();
}

void RunLoop::wakeAll() {
  std::lock_guard<std::mutex> lock(gLoopsMutex);
  for (RunLoop* loop : loops()) {
    std::lock_guard<std::mutex> l(loop->mutex_);
    loop->cv_.notify_all();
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
}

Token RunLoop::postAfter(double seconds, Task task) {
  return repeating(0, std::move(task), seconds < 0 ? 0 : seconds);
}

Token RunLoop::repeating(double interval, Task task, double firstDelay) {
  if (!task) return {};
  if (firstDelay < 0) firstDelay = interval;
  double due = Clock::now() + firstDelay;
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t id = nextId_++;
  timers_[id] = Timer{id, due, seq_++, interval, std::move(task)};
  cv_.notify_all();
  return Token{id};
}

void RunLoop::cancel(Token token) {
  if (!token) return;
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.erase(token.id);
}

size_t RunLoop::pendingTimers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.size();
}

void RunLoop::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.clear();
  timers_.clear();
}

double RunLoop::nextDue() const {
  double best = kInfinity;
  for (const auto& [id, t] : timers_) best = std::min(best, t.due);
  return best;
}

bool RunLoop::runOneTask() {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

bool RunLoop::fireOneDueTimer(double now) {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Timer* best = nullptr;
    for (const auto& [id, t] : timers_) {
      if (t.due > now) continue;
      if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
    }
    if (!best) return false;
    Timer timer = *best;
    if (timer.interval > 0) {
      Timer& kept = timers_[timer.id];
      kept.due = timer.due + timer.interval;
      if (kept.due <= now && !Clock::isVirtual()) kept.due = now + timer.interval;  // no burst after a stall
      kept.seq = seq_++;
      task = kept.task;
    } else {
      task = std::move(timers_[timer.id].task);
      timers_.erase(timer.id);
    }
  }
  task();
  return true;
}

void RunLoop::runUntilIdle() {
  for (;;) {
    bool did = false;
    while (runOneTask()) did = true;
    if (fireOneDueTimer(Clock::now())) did = true;
    if (!did) return;
  }
}

void RunLoop::advance(double seconds) {
  runUntilIdle();
  if (!Clock::isVirtual()) return;
  const double target = Clock::now() + std::max(0.0, seconds);
  for (;;) {
    double due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      due = nextDue();
    }
    if (due > target) break;
    double now = Clock::now();
    if (due > now) Clock::advanceVirtual(due - now);
    fireOneDueTimer(Clock::now());
    runUntilIdle();
  }
  double now = Clock::now();
  if (target > now) Clock::advanceVirtual(target - now);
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
      double due = nextDue();
      if (due != kInfinity) {
        auto t = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, due - Clock::now())));
        wakeAt = std::min(wakeAt, t);
      }
    }
    // A short cap: a predicate may watch state that other threads change without posting.
    wakeAt = std::min(wakeAt, steady_clock::now() + milliseconds(5));
    cv_.wait_until(lock, wakeAt);
  }
}

void RunLoop::run() {
  bindToCurrentThread();
  while (!stop_) {
    runUntilIdle();
    if (stop_) break;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!tasks_.empty() || stop_) continue;
    double due = nextDue();
    if (due == kInfinity) {
      cv_.wait(lock);
    } else if (Clock::isVirtual()) {
      cv_.wait_for(lock, std::chrono::milliseconds(10));
    } else {
      double wait = due - Clock::now();
      if (wait > 0) cv_.wait_for(lock, std::chrono::duration<double>(wait));
    }
  }
}

void RunLoop::stop() {
  stop_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  cv_.notify_all();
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

#include "platform/ble/dbus_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <future>

#include "platform/log.h"

namespace platform {

DBusThread::DBusThread(std::string name) : name_(std::move(name)) {}

DBusThread::~DBusThread() { stop(); }

bool DBusThread::start(Opener open, std::string* error) {
  if (state_ != State::idle) return false;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    if (error) *error = "eventfd failed";
    return false;
  }
  state_ = State::starting;
  std::promise<std::string> opened;
  auto result = opened.get_future();
  thread_ = std::thread([this, open = std::move(open), &opened] {
    ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
    try {
      connection_ = open();
    } catch (const sdbus::Error& e) {
      connection_.reset();
      opened.set_value(e.getName() + ": " + e.getMessage());
      return;
    }
    if (!connection_) {
      opened.set_value("no connection");
      return;
    }
    state_ = State::running;
    opened.set_value({});
    loop();
  });
  std::string failure = result.get();
  if (!failure.empty()) {
    thread_.join();
    state_ = State::stopped;
    if (error) *error = failure;
    return false;
  }
  return true;
}

void DBusThread::stop() {
  State s = state_;
  if (s == State::idle || s == State::stopped) {
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    state_ = State::stopping;
  }
  wake();
  if (thread_.joinable() && !isCurrentThread()) thread_.join();
  ::close(wakeFd_);
  wakeFd_ = -1;
  state_ = State::stopped;
}

void DBusThread::wake() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void DBusThread::run(Work work) {
  {
    std::lock_guard lock(mutex_);
    State s = state_;
    if (s != State::running && s != State::lost) return;
    queue_.push_back(std::move(work));
  }
  wake();
}

bool DBusThread::runAndWait(Work work) {
  if (isCurrentThread()) {
    work(*connection_);
    return true;
  }
  auto done = std::make_shared<std::promise<bool>>();
  auto ran = done->get_future();
  {
    std::lock_guard lock(mutex_);
    State s = state_;
    if (s != State::running && s != State::lost) return false;
    queue_.push_back([work = std::move(work), done](sdbus::IConnection& c) {
      struct Settle {
        std::shared_ptr<std::promise<bool>> p;
        bool ok = false;
        ~Settle() { p->set_value(ok); }
      } settle{done};
      work(c);
      settle.ok = true;
    });
  }
  wake();
  return ran.get();
}

void DBusThread::drain() {
  std::deque<Work> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(queue_);
  }
  for (auto& w : work) {
    try {
      w(*connection_);
    } catch (const sdbus::Error& e) {
      if (state_ != State::lost) WL_LOG("D-Bus %s: %s", name_.c_str(), e.what());
    } catch (const std::exception& e) {
      WL_LOG("D-Bus %s: %s", name_.c_str(), e.what());
    }
  }
}

void DBusThread::loop() {
  auto lose = [this](const char* why) {
    WL_LOG("D-Bus %s: the bus connection is lost (%s)", name_.c_str(), why);
    State expected = State::running;
    if (state_.compare_exchange_strong(expected, State::lost) && onLost_) onLost_();
  };
  // After a loss the thread stays to run the owners' clean-up work: their proxies
  // and objects must go before the connection does, on this thread.
  while (true) {
    drain();
    State s = state_;
    if (s == State::stopping) break;
    int timeout = -1;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    if (s == State::running) {
      try {
        // Bounded, so queued work is not starved by a flood of messages.
        for (int i = 0; i < 64 && connection_->processPendingRequest(); ++i) {
        }
        auto data = connection_->getEventLoopPollData();
        fds[1] = {data.fd, data.events, 0};
        timeout = data.getPollTimeout();
      } catch (const sdbus::Error& e) {
        lose(e.what());
        continue;
      }
    }
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) timeout = 0;
    }
    if (::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) {
      lose("poll failed");
      continue;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR))) {
      // What is still readable is processed before the loss is reported.
      try {
        while (connection_->processPendingRequest()) {
        }
      } catch (const sdbus::Error&) {
      }
      lose("hang-up");
    }
  }
  drain();
  connection_.reset();
}

std::string DBusThread::nameOwner(sdbus::IConnection& connection, const std::string& name) {
  auto bus = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
  try {
    std::string owner;
    bus->callMethod("GetNameOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(owner);
    return owner;
  } catch (const sdbus::Error&) {
    return {};
  }
}

}  // namespace platform

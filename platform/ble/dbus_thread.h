// A named thread that owns one sdbus-c++ connection and runs its I/O. sd-bus is not
// thread-safe, so every use of the connection (calls, matches, objects, replies,
// signals) happens on this thread: other threads queue work with run().
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class DBusThread {
 public:
  using Opener = std::function<std::unique_ptr<sdbus::IConnection>()>;
  using Work = std::function<void(sdbus::IConnection&)>;

  explicit DBusThread(std::string name);
  ~DBusThread();
  DBusThread(const DBusThread&) = delete;
  DBusThread& operator=(const DBusThread&) = delete;

  // Opens the connection on the thread and starts serving it. False, with the
  // reason, when the bus cannot be reached.
  bool start(Opener open, std::string* error = nullptr);
  // Runs the queued work still waiting, then closes the connection and joins.
  void stop();

  // Queues work for the thread; dropped once the thread stops or the bus is lost.
  void run(Work work);
  // Queues work and waits until it ran; false when it could not run.
  bool runAndWait(Work work);
  bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Called on the thread once, when the bus connection fails.
  void setOnLost(std::function<void()> onLost) { onLost_ = std::move(onLost); }
  bool lost() const { return state_ == State::lost; }

  // A bus name's current owner, or empty ("org.freedesktop.DBus" answers). Thread only.
  static std::string nameOwner(sdbus::IConnection& connection, const std::string& name);

 private:
  // starting -> running -> (lost) -> stopping -> stopped; changed on the thread,
  // except stopping, which stop() sets.
  enum class State { idle, starting, running, lost, stopping, stopped };
  void loop();
  void wake();
  void drain();

  std::string name_;
  std::thread thread_;
  std::atomic<State> state_{State::idle};
  std::unique_ptr<sdbus::IConnection> connection_;  // thread only after start
  int wakeFd_ = -1;
  std::mutex mutex_;  // guards queue_
  std::deque<Work> queue_;
  std::function<void()> onLost_;
};

}  // namespace platform

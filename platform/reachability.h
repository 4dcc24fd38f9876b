// Network reachability from the system's own interface state: an interface that
// is up, running, not loopback and holds an address makes the network reachable.
// Wireless interfaces (and wired ones, which the original platform also reported
// as its Wi-Fi kind) give ViaWiFi, mobile-broadband interfaces ViaCellular.
// Changes are watched on a route netlink socket by one thread; listeners run on
// the main queue, once at start and then on every change.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wake_event.h"
#include <vector>

namespace platform {

class Reachability {
 public:
  enum Status : int64_t { Unknown = -1, NotReachable = 0, ViaCellular = 1, ViaWiFi = 2 };

  struct Interface {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasAddress = false;
    bool wireless = false;
    bool cellular = false;
  };
  using Probe = std::function<std::vector<Interface>()>;
  using Listener = std::function<void(Status)>;

  static Reachability& shared();  // never destroyed

  Reachability();
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // Evaluates the interfaces now (the last evaluation is kept as status()).
  Status currentStatus();
  Status status() const { return status_.load(); }

  int addListener(Listener listener);
  void removeListener(int id);
  // Starts the watch thread and posts a first evaluation to the main queue.
  void startMonitoring();
  void stopMonitoring();
  bool isMonitoring() const;
  // Re-evaluates on the main queue's turn and tells the listeners about a change.
  void refresh();

  static Status evaluate(const std::vector<Interface>& interfaces);
  static std::vector<Interface> systemInterfaces();
  // Replaces the interface source of every monitor (empty restores the system's).
  static void setProbeForTesting(Probe probe);

 private:
  enum class WatchState { Stopped, Running, Stopping };
  void watch();
  void notifyIfChanged(Status s, bool force);

  std::atomic<Status> status_{Unknown};
  mutable std::mutex mutex_;  // guards listeners_, state_, notifiedOnce_
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
  bool notifiedOnce_ = false;
  WatchState state_ = WatchState::Stopped;
  std::thread thread_;
  WakeEvent wake_;  // ends the watch thread's wait
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace platform

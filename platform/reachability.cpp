#include "platform/reachability.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/log.h"
#include "platform/runloop.h"

namespace platform {

namespace {

std::mutex gProbeMutex;
Reachability::Probe gProbe;

std::vector<Reachability::Interface> probeNow() {
  Reachability::Probe probe;
  {
    std::lock_guard<std::mutex> lock(gProbeMutex);
    probe = gProbe;
  }
  return probe ? probe() : Reachability::systemInterfaces();
}

bool isCellularName(const std::string& name) {
  // Mobile broadband: "wwan0", predictable "wwp0s20f0u6", Qualcomm "rmnet0".
  return name.rfind("ww", 0) == 0 || name.rfind("rmnet", 0) == 0;
}

}  // namespace

Reachability& Reachability::shared() {
  static Reachability* r = new Reachability();
  return *r;
}

Reachability::Reachability() : alive_(std::make_shared<std::atomic<bool>>(true)) {}

Reachability::~Reachability() {
  *alive_ = false;
  stopMonitoring();
}

void Reachability::setProbeForTesting(Probe probe) {
  std::lock_guard<std::mutex> lock(gProbeMutex);
  gProbe = std::move(probe);
}

std::vector<Reachability::Interface> Reachability::systemInterfaces() {
  std::map<std::string, Interface> byName;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    Interface& i = byName[a->ifa_name];
    i.name = a->ifa_name;
    i.up = i.up || (a->ifa_flags & IFF_UP);
    i.running = i.running || (a->ifa_flags & IFF_RUNNING);
    i.loopback = i.loopback || (a->ifa_flags & IFF_LOOPBACK);
    if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6)) i.hasAddress = true;
  }
  ::freeifaddrs(list);
  std::vector<Interface> out;
  for (auto& [name, i] : byName) {
    std::error_code ec;
    i.wireless = std::filesystem::exists("/sys/class/net/" + name + "/wireless", ec);
    i.cellular = !i.wireless && isCellularName(name);
    out.push_back(i);
  }
  return out;
}

Reachability::Status Reachability::evaluate(const std::vector<Interface>& interfaces) {
  bool cellular = false;
  for (const auto& i : interfaces) {
    if (!i.up || !i.running || i.loopback || !i.hasAddress) continue;
    if (!i.cellular) return ViaWiFi;
    cellular = true;
  }
  return cellular ? ViaCellular : NotReachable;
}

Reachability::Status Reachability::currentStatus() {
  Status s = evaluate(probeNow());
  status_ = s;
  return s;
}

int Reachability::addListener(Listener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void Reachability::removeListener(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.erase(id);
}

bool Reachability::isMonitoring() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == WatchState::Running;
}

void Reachability::notifyIfChanged(Status s, bool force) {
  std::vector<Listener> call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Status before = status_.exchange(s);
    if (!force && notifiedOnce_ && before == s) return;
    notifiedOnce_ = true;
    for (auto& [id, l] : listeners_) call.push_back(l);
  }
  for (auto& l : call) l(s);
}

void Reachability::refresh() {
  auto alive = alive_;
  MainQueue::post([this, alive] {
    if (*alive) notifyIfChanged(evaluate(probeNow()), false);
  });
}

void Reachability::startMonitoring() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != WatchState::Stopped) return;
    state_ = WatchState::Running;
    notifiedOnce_ = false;
  }
  thread_ = std::thread([this] { watch(); });
  auto alive = alive_;
  MainQueue::post([this, alive] {
    if (*alive) notifyIfChanged(evaluate(probeNow()), true);
  });
}

void Reachability::stopMonitoring() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != WatchState::Running) return;
    state_ = WatchState::Stopping;
  }
  wake_.signal();
  if (thread_.joinable()) thread_.join();
  wake_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = WatchState::Stopped;
}

void Reachability::watch() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd >= 0) {
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) WL_LOG("route netlink unavailable; reachability is polled");
  // With netlink the thread sleeps until the interfaces change or the wake event ends
  // it; without, it evaluates about every 2 s.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (state_ != WatchState::Running) break;
    }
    pollfd p[2] = {wake_.pollEntry(), {fd, POLLIN, 0}};
    const int timeout = fd < 0 ? 2000 : wake_.valid() ? -1 : 250;
    const int ready = ::poll(p, fd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (p[0].revents & POLLIN) continue;  // stopping: the state says so
    if (fd < 0) {
      if (ready == 0) refresh();
    } else if (p[1].revents & POLLIN) {
      char buffer[8192];
      while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
      refresh();
    }
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace platform

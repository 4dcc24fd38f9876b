#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"

namespace fs = std::filesystem;

namespace platform::instance {

namespace {

// How long a later start waits for the first one to listen (it may hold the lock a
// moment before its socket is up) and then for its answer.
constexpr auto kConnectPatience = std::chrono::seconds(5);
constexpr int kAnswerPatienceMs = 5000;

std::string homeDigest() {
  const char* home = std::getenv("ORVANE_HOME");
  if (!home || !*home) return "";
  // A name, not a secret: FNV-1a (64 bits), so a start loads no digest of the TLS library.
  const std::string path = fs::path(home).lexically_normal().string();
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ULL;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool sameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == geteuid();
}

bool fillAddress(const fs::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
  return true;
}

// Reads until a newline, at most `limit` bytes, waiting at most `ms` in all.
std::string readLine(int fd, int ms, size_t limit = 64) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (line.size() < limit && line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[64];
    const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - line.size()));
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  return line;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The holder's state; the listener thread reads only its own fds. Guarded by gMutex.
std::mutex gMutex;
int gLockFd = -1;
int gListenFd = -1;
int gWake[2] = {-1, -1};
fs::path gSocketPath;
fs::path gLockPath;
std::thread gListener;

void listen(int listenFd, int wakeFd, std::function<void()> onReopen) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!sameUser(fd)) {
      WL_LOG("single instance: a reopen request from another user refused");
    } else if (readLine(fd, 1000) == kReopenRequest) {
      MainQueue::post(onReopen);
      writeAll(fd, kReopenAnswer);
    } else {
      WL_LOG("single instance: an unreadable request on the instance socket ignored");
    }
    close(fd);
  }
}

Claim handOver(const fs::path& socketPath) {
  sockaddr_un address{};
  if (!fillAddress(socketPath, address)) return Claim::unreachable;
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Claim::unreachable;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      Claim claim = Claim::unreachable;
      if (!sameUser(fd)) {
        WL_LOG("single instance: %s belongs to another user", socketPath.c_str());
      } else if (writeAll(fd, kReopenRequest) && readLine(fd, kAnswerPatienceMs) == kReopenAnswer) {
        claim = Claim::handedOver;
      }
      close(fd);
      return claim;
    }
    const int err = errno;
    close(fd);
    // The holder may not listen yet; anything else will not mend by waiting.
    if ((err != ECONNREFUSED && err != ENOENT) || std::chrono::steady_clock::now() >= deadline)
      return Claim::unreachable;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string identity() {
  const std::string digest = homeDigest();
  return digest.empty() ? "orvane" : "orvane-" + digest;
}

std::string busName() {
  const std::string digest = homeDigest();
  return digest.empty() ? "org.orvane.Orvane" : "org.orvane.Orvane.h" + digest;
}

fs::path lockFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && fs::path(runtime).is_absolute()) {
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) return runtime;
  }
  return AppPaths::home();
}

Claim claimLock(std::function<void()> onReopen) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gLockFd >= 0) return Claim::first;
  const fs::path folder = lockFolder();
  if (folder.empty() || !AppPaths::ensureDirectory(folder)) {
    WL_LOG("single instance: no folder for the lock; running without one");
    return Claim::first;
  }
  const fs::path lockPath = folder / (identity() + ".lock");
  const fs::path socketPath = folder / (identity() + ".sock");
  // The holder removes the lock file when it ends: a lock taken on a file that was
  // removed meanwhile is taken again on the new one.
  int fd = -1;
  for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
    fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      WL_LOG("single instance: lock %s: %s; running without one", lockPath.c_str(), std::strerror(errno));
      return Claim::first;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      if (err != EWOULDBLOCK) {
        WL_LOG("single instance: lock %s: %s; running without one", lockPath.c_str(), std::strerror(err));
        return Claim::first;
      }
      return handOver(socketPath);
    }
    struct stat held {}, named {};
    if (fstat(fd, &held) != 0 || stat(lockPath.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    WL_LOG("single instance: lock %s keeps changing; running without one", lockPath.c_str());
    return Claim::first;
  }
  gLockFd = fd;
  gLockPath = lockPath;

  sockaddr_un address{};
  const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0 || !fillAddress(socketPath, address)) {
    WL_LOG("single instance: no socket at %s; a later start cannot hand over", socketPath.c_str());
    if (listenFd >= 0) close(listenFd);
    return Claim::first;
  }
  // A socket left by an earlier holder that ended is ours to replace: we hold the lock.
  unlink(socketPath.c_str());
  const mode_t mask = umask(0177);
  const bool bound = bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(mask);
  if (!bound || ::listen(listenFd, 8) != 0 || pipe2(gWake, O_CLOEXEC) != 0) {
    WL_LOG("single instance: socket %s: %s; a later start cannot hand over", socketPath.c_str(), std::strerror(errno));
    close(listenFd);
    return Claim::first;
  }
  gListenFd = listenFd;
  gSocketPath = socketPath;
  gListener = std::thread(listen, listenFd, gWake[0], std::move(onReopen));
  return Claim::first;
}

void releaseLock() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gListener.joinable()) {
    const char b = 0;
    ssize_t ignored = write(gWake[1], &b, 1);
    (void)ignored;
    gListener.join();
  }
  for (int* fd : {&gListenFd, &gWake[0], &gWake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!gSocketPath.empty()) unlink(gSocketPath.c_str());
  gSocketPath.clear();
  // Removed while still held, so nobody takes a lock on a file that is going away.
  if (!gLockPath.empty()) unlink(gLockPath.c_str());
  gLockPath.clear();
  if (gLockFd >= 0) close(gLockFd);
  gLockFd = -1;
}

}  // namespace platform::instance

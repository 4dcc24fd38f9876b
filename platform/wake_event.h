// An eventfd that ends a thread's wait: the thread polls it beside its own descriptors
// with no time-out, and the owner signals it to stop the thread.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

class WakeEvent {
 public:
  WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~WakeEvent() {
    if (fd_ >= 0) ::close(fd_);
  }
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void signal() {
    const uint64_t one = 1;
    ssize_t ignored = ::write(fd_, &one, sizeof one);
    (void)ignored;
  }
  void clear() {
    uint64_t value = 0;
    ssize_t ignored = ::read(fd_, &value, sizeof value);
    (void)ignored;
  }
  pollfd pollEntry() const { return pollfd{fd_, POLLIN, 0}; }

 private:
  int fd_;
};

}  // namespace platform

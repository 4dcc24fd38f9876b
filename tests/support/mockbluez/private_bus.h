// A private D-Bus daemon for a test: its own configuration in a temporary folder,
// started with dbus-daemon and stopped by its process id.
#pragma once

#include <sys/types.h>

#include <string>

namespace mockbluez {

class PrivateBus {
 public:
  PrivateBus() = default;
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // False, with the reason, when dbus-daemon cannot be started.
  bool start(std::string* error);
  void stop();
  const std::string& address() const { return address_; }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string address_;
};

}  // namespace mockbluez

// Crash capture: reports of uncaught exceptions and fatal signals in Documents/Crash.
// Nothing installs it at present; registering more than once changes nothing.
#pragma once

#include <string>

class MMCrash {
 public:
  static void registerHandler();
  static std::string crashDirectory();
};

// Reports an exception that nothing caught (std::terminate) into a
// "Crash(Uncaught)" file, then hands it to the terminate handler installed before.
#pragma once

class MMCrashUncaughtExceptionHandler {
 public:
  static void registerHandler();
};

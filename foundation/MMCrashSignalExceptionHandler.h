// Reports a fatal signal (SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP)
// into a "Crash(Signal)" file, hands the signal to the handler installed before,
// then re-raises it with its default action. SIGPIPE is not a crash: it is ignored
// unless the process already handles it. The handler only uses calls that are safe
// in a signal handler.
#pragma once

class MMCrashSignalExceptionHandler {
 public:
  static void registerHandler();
  static void backupOriginalHandler();
  static void signalRegister();
  // Puts the caught signals back to their default action.
  static void resetToDefaults();
};

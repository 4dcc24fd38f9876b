#include "foundation/MMCrashSignalExceptionHandler.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "foundation/MMCrashFileTool.h"

namespace {

struct Caught {
  int number;
  const char* name;
};
// Backup and registration order.
const Caught kSignals[] = {{SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},  {SIGILL, "SIGILL"},
                           {SIGSEGV, "SIGSEGV"}, {SIGSYS, "SIGSYS"},   {SIGTRAP, "SIGTRAP"}};
// Reset order.
const int kResetOrder[] = {SIGSEGV, SIGFPE, SIGBUS, SIGTRAP, SIGABRT, SIGILL, SIGSYS};

constexpr int kMaxSignal = 65;
struct sigaction gPrevious[kMaxSignal];
bool gHasPrevious[kMaxSignal];

const char* nameOf(int sig) {
  for (const auto& s : kSignals)
    if (s.number == sig) return s.name;
  return "UNKNOWN";
}

void writeNumber(MMCrashFileTool::SafeReport& report, long value) {
  char digits[24];
  int n = 0;
  unsigned long v = value < 0 ? 0 : (unsigned long)value;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v && n < 23);
  char out[24];
  int k = 0;
  while (n > 0) out[k++] = digits[--n];
  out[k] = '\0';
  MMCrashFileTool::write(report, out);
}

void onSignal(int sig, siginfo_t* info, void* context) {
  int savedErrno = errno;
  MMCrashFileTool::SafeReport report;
  if (MMCrashFileTool::openReport("Crash(Signal)", report)) {
    MMCrashFileTool::write(report, "Signal Exception:\n");
    MMCrashFileTool::write(report, "Signal ");
    MMCrashFileTool::write(report, nameOf(sig));
    MMCrashFileTool::write(report, " was raised.\n");
    MMCrashFileTool::write(report, "Call Stack:\n");
    void* frames[128];
    int count = backtrace(frames, 128);
    if (count > 1) backtrace_symbols_fd(frames + 1, count - 1, report.fd);
    MMCrashFileTool::write(report, "threadInfo:\n");
    char name[17] = {0};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    MMCrashFileTool::write(report, "{number = ");
    writeNumber(report, long(syscall(SYS_gettid)));
    MMCrashFileTool::write(report, ", name = ");
    MMCrashFileTool::write(report, name);
    MMCrashFileTool::write(report, ", main = ");
    MMCrashFileTool::write(report, syscall(SYS_gettid) == getpid() ? "yes}" : "no}");
    MMCrashFileTool::finish(report);
  }
  MMCrashSignalExceptionHandler::resetToDefaults();
  if (sig > 0 && sig < kMaxSignal && gHasPrevious[sig]) {
    const struct sigaction& prev = gPrevious[sig];
    if (prev.sa_flags & SA_SIGINFO)
      prev.sa_sigaction(sig, info, context);
    else
      prev.sa_handler(sig);
  }
  errno = savedErrno;
  // The default action ends the process with the original signal.
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void MMCrashSignalExceptionHandler::registerHandler() {
  backupOriginalHandler();
  signalRegister();
}

void MMCrashSignalExceptionHandler::backupOriginalHandler() {
  for (const auto& s : kSignals) {
    struct sigaction current {};
    if (sigaction(s.number, nullptr, &current) != 0) continue;
    bool isFunction = (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != nullptr
                                                       : (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    // Never our own handler, so a second registration cannot chain to itself.
    bool isOurs = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onSignal;
    if (isFunction && !isOurs) {
      gPrevious[s.number] = current;
      gHasPrevious[s.number] = true;
    }
  }
}

void MMCrashSignalExceptionHandler::signalRegister() {
  MMCrashFileTool::prepareForSignals();
  // Loads the unwinder now: its first use may allocate, which a handler must not.
  void* warm[2];
  backtrace(warm, 2);
  for (const auto& s : kSignals) {
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(s.number, &action, nullptr);
  }
  // A write to a closed pipe or socket is an error return, not a crash.
  struct sigaction pipe {};
  if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && !(pipe.sa_flags & SA_SIGINFO) && pipe.sa_handler == SIG_DFL)
    signal(SIGPIPE, SIG_IGN);
}

void MMCrashSignalExceptionHandler::resetToDefaults() {
  for (int sig : kResetOrder) signal(sig, SIG_DFL);
}

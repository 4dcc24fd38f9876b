#include "foundation/MMCrashUncaughtExceptionHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "foundation/MMCrashFileTool.h"
#include "foundation/MMCrashSignalExceptionHandler.h"

namespace {

std::terminate_handler gPrevious = nullptr;

std::string demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  return out;
}

[[noreturn]] void onTerminate() {
  std::string name = "std::terminate";
  std::string reason = "terminate called without an active exception";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      name = demangled(typeid(e).name());
      reason = e.what();
    } catch (...) {
      auto* type = abi::__cxa_current_exception_type();
      name = type ? demangled(type->name()) : "unknown exception";
      reason = "";
    }
  }
  void* frames[128];
  int count = backtrace(frames, 128);
  std::string symbols;
  if (char** lines = backtrace_symbols(frames, count)) {
    for (int i = 0; i < count; ++i) {
      if (i) symbols += "\n";
      symbols += lines[i];
    }
    std::free(lines);
  }
  MMCrashFileTool::saveCrashLog("========uncaughtException异常错误报告========\nname:" + name + "\nreason:\n" + reason +
                                    "\ncallStackSymbols:\n" + symbols,
                                "Crash(Uncaught)");
  // The earlier handler usually aborts; that abort is not a second crash to report.
  MMCrashSignalExceptionHandler::resetToDefaults();
  if (gPrevious) gPrevious();
  kill(getpid(), SIGKILL);
  _exit(EXIT_FAILURE);
}

}  // namespace

void MMCrashUncaughtExceptionHandler::registerHandler() {
  std::terminate_handler current = std::get_terminate();
  if (current != onTerminate) gPrevious = current;
  std::set_terminate(onTerminate);
}

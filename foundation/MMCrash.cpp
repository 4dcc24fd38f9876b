#include "foundation/MMCrash.h"

#include <mutex>

#include "foundation/MMCrashFileTool.h"
#include "foundation/MMCrashSignalExceptionHandler.h"
#include "foundation/MMCrashUncaughtExceptionHandler.h"

void MMCrash::registerHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    MMCrashUncaughtExceptionHandler::registerHandler();
    MMCrashSignalExceptionHandler::registerHandler();
  });
}

std::string MMCrash::crashDirectory() { return MMCrashFileTool::crashDirectory(); }

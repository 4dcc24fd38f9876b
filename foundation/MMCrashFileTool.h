// Crash report files in Documents/Crash, named "<file name> yyyy-MM-dd HH:mm:ss.log"
// (local time). The signal-safe part writes without allocating or locking, from a
// folder path and a time-zone offset taken when the handlers are registered.
#pragma once

#include <ctime>
#include <string>

class MMCrashFileTool {
 public:
  // Creates Documents/Crash when missing (a failure is ignored) and returns its path.
  static std::string crashDirectory();
  // Writes the report atomically; nothing for an empty log or a missing folder. An
  // empty file name gives "Crash <date>.log".
  static void saveCrashLog(const std::string& log, const std::string& fileName);

  // Signal-safe writing of one report: open, write pieces, finish (rename into place).
  struct SafeReport {
    int fd = -1;
    char tmpPath[1024];
    char finalPath[1024];
  };
  // Remembers the folder and the local time offset for use inside a signal handler.
  static void prepareForSignals();
  static bool openReport(const char* fileName, SafeReport& report);
  static void write(SafeReport& report, const char* text);
  static void finish(SafeReport& report);

 private:
  static bool openReportIn(const char* directory, long utcOffset, const char* fileName, SafeReport& report);
};

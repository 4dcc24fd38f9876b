// What every test binary runs in: a fresh temporary home (ORVANE_HOME), the source
// resources, virtual time on the main run loop, the global queue serial on the main
// queue, and the log captured.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace testenv {

// The temporary home of this test binary.
std::filesystem::path home();

// Log lines since the last clearLog(), message parts only.
std::vector<std::string> logMessages();
bool logContains(const std::string& fragment);
void clearLog();
// Installs the capturing log sink again (after a test replaced it).
void captureLog();

// Clears per-test state that lives in the platform layer: the main run loop's
// tasks and timers, the notification observers, the user defaults file, the
// settings. Fixtures call it in SetUp.
void resetPlatform();

// Moves virtual time and runs what became due.
void advance(double seconds);
void runUntilIdle();

// The C library's locale set to German (de_DE.UTF-8, made once with localedef into a
// private LOCPATH under the test home) for the life of the object, as a desktop
// session's environment sets it; back to "C" after. `why` says why it could not be
// made (the "locales" package's sources missing).
class GermanLocale {
 public:
  GermanLocale();
  ~GermanLocale();
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;
  bool ok() const { return why.empty(); }
  std::string why;
};

}  // namespace testenv

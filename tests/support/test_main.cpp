#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/audio/cloud_speech_recognizer.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/audio/speech_synthesizer.h"
#include "platform/child_question.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "platform/user_defaults.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace testenv {

namespace {
fs::path gHome;
std::mutex gLogMutex;
std::vector<std::string> gLog;
}  // namespace

fs::path home() { return gHome; }

std::vector<std::string> logMessages() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog;
}

bool logContains(const std::string& fragment) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  for (const auto& m : gLog)
    if (m.find(fragment) != std::string::npos) return true;
  return false;
}

void clearLog() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.clear();
}

void resetPlatform() {
  platform::RunLoop::main().resetForTesting();
  platform::NotificationCenter::defaultCenter().resetForTesting();
  platform::NotificationCenter::distributedCenter().resetForTesting();
  platform::UserDefaults::standard().removePersistentDomain();
  platform::UserDefaults::standard().resetForTesting();
  platform::Settings::shared().setForTesting(platform::json::object());
  clearLog();
}

void resetLayers(UpTo<Layer::platform>, Layer from) {
  if (from > Layer::platform) return;
  resetPlatform();
  platform::ui::resetForTesting();
  platform::ui::WebsiteDataStore::defaultDataStore().resetForTesting();
  platform::SpeechRecognizer::resetForTesting();
  platform::CloudSpeechRecognizer::resetForTesting();
  platform::SpeechSynthesizer::shared().resetForTesting();
}

void setLanguage(const std::string& lang) {
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", lang.c_str(), 1);
}

void captureLog() {
  const bool verbose = std::getenv("ORVANE_TEST_VERBOSE") != nullptr;
  platform::log::setSink([verbose](const std::string& line, const std::string& message) {
    {
      std::lock_guard<std::mutex> lock(gLogMutex);
      gLog.push_back(message);
    }
    if (verbose) std::fputs(line.c_str(), stderr);
  });
}

GermanLocale::GermanLocale() {
  const fs::path folder = home() / "locales";
  const fs::path made = folder / "de_DE.UTF-8";
  if (!fs::exists(made / "LC_TIME")) {
    fs::create_directories(folder);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + made.string() + "' >/dev/null 2>&1";
    // localedef warns (exit 1) on some Debian sources yet writes the locale.
    if (std::system(command.c_str()) < 0 || !fs::exists(made / "LC_TIME")) {
      why = "localedef could not make de_DE.UTF-8 (install the locales package)";
      return;
    }
  }
  setenv("LOCPATH", folder.c_str(), 1);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) why = "de_DE.UTF-8 made but not accepted by setlocale";
}

GermanLocale::~GermanLocale() {
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

void advance(double seconds) { platform::RunLoop::main().advance(seconds); }
void runUntilIdle() { platform::RunLoop::main().runUntilIdle(); }

}  // namespace testenv

int main(int argc, char** argv) {
  // A child this test program started to answer a question (it makes no home of its own).
  platform::child_question::serveIfAsked(argc, argv);
  char tmpl[] = "/tmp/orvane-test-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir) {
    std::perror("mkdtemp");
    return 2;
  }
  testenv::gHome = dir;
  ::setenv("ORVANE_HOME", dir, 1);
  ::setenv("HOME", dir, 1);  // nothing may touch the user's own files
  // No test reaches the machine's system bus (BlueZ); tests that need one start it.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", (std::string("unix:path=") + dir + "/no-system-bus").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
#ifdef ORVANE_SOURCE_RESOURCES_DIR
  if (!std::getenv("ORVANE_RESOURCES")) ::setenv("ORVANE_RESOURCES", ORVANE_SOURCE_RESOURCES_DIR, 1);
#endif

  platform::RunLoop::main().bindToCurrentThread();
  platform::Clock::setVirtual(true);
  platform::GlobalQueue::setRunOnMainForTesting(true);
  testenv::captureLog();
  platform::Settings::shared().setForTesting(platform::json::object());

  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();

  std::error_code ec;
  if (!std::getenv("ORVANE_TEST_KEEP_HOME")) fs::remove_all(testenv::gHome, ec);
  return rc;
}

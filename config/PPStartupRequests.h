// The start-up requests after the API host probe: the OCR token (not awaited) and
// the three language requests as one group, whose end, successful or not, hands
// over to the device links. The replies go to LanguageManger; a failed or
// unsuccessful reply keeps the table held before.
#pragma once

#include <functional>

struct PPStartupRequests {
  // Probe, then the token and the language group; `languagesEnded` runs once on
  // the main thread when all three language requests have ended.
  static void nodeServerSelection(std::function<void()> languagesEnded);
  static void requestLanguages(std::function<void()> languagesEnded);
};

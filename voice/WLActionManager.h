// Actions on recognised text. The relay translation used by the speech panel.
#pragma once

#include <functional>
#include <string>

#include "platform/error.h"

class WLActionManager {
 public:
  // Translates through the maker's relay (the relay takes the text and the target).
  // `success` receives the translation only; a relay message or a failed request
  // goes to `failure`. An empty text calls neither. Callbacks on the main queue.
  static void requestTranslateText(const std::string& text, const std::string& fromLanguage,
                                   const std::string& toLanguage, std::function<void(const std::string&)> success,
                                   std::function<void(const platform::Error&)> failure = {});
};

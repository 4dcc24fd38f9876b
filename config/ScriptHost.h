// What the configuration needs of the home window's device page web view: a place
// to evaluate a script. The shell's web view fills it at start-up; tests use a
// recording fake.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/error.h"

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // The completion runs on the main queue with the evaluation error, or nothing.
  using Completion = std::function<void(const std::optional<platform::Error>& error)>;
  virtual void evaluateJavaScript(const std::string& script, Completion completion) = 0;
};

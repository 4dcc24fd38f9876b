// What a recognizer reported to its delegate, in order, from whichever thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "voice/AudioAsrSuperService.h"

namespace recognizertest {

struct Report {
  std::string text;
  AsrResultType type;
  bool operator==(const Report&) const = default;
};

class Reports : public AudioAsrSuperServiceDelegate {
 public:
  // Every report must arrive on the thread this names.
  explicit Reports(std::function<bool()> onExpectedThread) : onExpectedThread_(std::move(onExpectedThread)) {}
  void backAudioIdentificationText(const std::string& text, AsrResultType type) override {
    EXPECT_TRUE(onExpectedThread_()) << text;
    std::lock_guard<std::mutex> lock(mutex_);
    all_.push_back({text, type});
  }
  std::vector<Report> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return all_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    all_.clear();
  }
  size_t finals() const {
    const auto all = get();
    return std::count_if(all.begin(), all.end(), [](const Report& r) { return r.type == AsrResultTypeFinal; });
  }

 private:
  std::function<bool()> onExpectedThread_;
  mutable std::mutex mutex_;
  std::vector<Report> all_;
};

}  // namespace recognizertest

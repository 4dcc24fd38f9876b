// Shared set-up of the request-layer tests: fresh platform and run-time state, the
// shared client trusting the run-time test certificate, short time-outs, and a
// bounded waits for completions from the loopback peers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/runloop.h"
#include "platform/settings.h"
#include "tests/support/fakeservers/http_waits.h"
#include "tests/support/fakeservers/services.h"
#include "tests/support/fakeservers/test_certificate.h"
#include "tests/support/resets/config.h"
#include "tests/support/test_env.h"

namespace requesttest {

using platform::json;

struct Result {
  int successes = 0;
  int failures = 0;
  json reply;
  platform::Error error;
  PPSuccess success() {
    return [this](const json& r) {
      ++successes;
      reply = r;
    };
  }
  PPFailure failure() {
    return [this](const platform::Error& e) {
      ++failures;
      error = e;
    };
  }
  bool done() const { return successes + failures > 0; }
};

inline bool waitFor(const std::function<bool()>& pred, double seconds = 10) {
  return platform::RunLoop::main().runUntil(pred, seconds);
}

// Every request has ended and its completion has run, so a test can check that
// nothing more happened (bounded).
inline bool settled(size_t stillInFlight = 0) { return httpwait::delivered(stillInFlight); }

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::config);
    platform::HttpClient::shared().setCaFile(fakeservers::TestCertificate::loopback().certFile.string());
    settings = json{{"http", {{"timeout", 2.0}, {"probeTimeout", 2.0}}}};
    apply();
  }
  void TearDown() override { EXPECT_TRUE(settled()) << "a request is still in flight"; }
  void apply() { platform::Settings::shared().setForTesting(settings); }
  void set(const std::string& section, const std::string& key, json value) {
    settings[section][key] = std::move(value);
    apply();
  }
  json settings;
};

}  // namespace requesttest

// Fresh platform, UI model, preferences and translation singletons for each test,
// and bounded waits for completions from loopback peers.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "config/PPHTTPRequest.h"
#include "platform/crypto.h"
#include "platform/http/http_client.h"
#include "platform/login_items.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "tests/support/fakeservers/http_waits.h"
#include "tests/support/fakeservers/test_certificate.h"
#include "tests/support/resets/translate.h"
#include "tests/support/test_env.h"

namespace translatetest {

using platform::json;

inline std::string md5Hex(const std::string& s) {
  return platform::crypto::toHexLower(platform::crypto::md5(platform::crypto::bytesOf(s)));
}

// Wall-clock bound for replies of real loopback sockets.
inline bool waitFor(const std::function<bool()>& pred, double seconds = 10) {
  return platform::RunLoop::main().runUntil(pred, seconds);
}

class TranslateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto items = std::make_unique<platform::LoginItemsModel>();
    loginItems = items.get();
    platform::LoginItems::setSharedForTesting(std::move(items));  // before the resets: the configuration reads it
    testenv::resetLayers(testenv::upTo::translate);
    PPHTTPRequest::setBaiduSaltSourceForTesting(nullptr);
    platform::HttpClient::shared().setCaFile(fakeservers::TestCertificate::loopback().certFile.string());
    settings = json{{"http", {{"timeout", 2.0}}}};
    apply();
  }
  void TearDown() override {
    EXPECT_TRUE(httpwait::idle()) << "a request is still in flight";
    platform::LoginItems::setSharedForTesting(nullptr);
    PPHTTPRequest::setBaiduSaltSourceForTesting(nullptr);
  }
  void apply() { platform::Settings::shared().setForTesting(settings); }

  json settings;
  platform::LoginItemsModel* loginItems = nullptr;
};

}  // namespace translatetest

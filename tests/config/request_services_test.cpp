// Outside services: OCR token and recognition, the translation relay, the chat-bot
// relay, and how their addresses come from the settings.
#include "config/PPReplyReader.h"
#include "tests/config/request_fixture.h"

using namespace requesttest;
using fakeservers::FakeHttpServer;
using fakeservers::Fault;
using fakeservers::Reply;
namespace paths = fakeservers::paths;

namespace {

constexpr const char* kApiKey = "AbCdEfGhIjKlMnOpQrStUvWx";
constexpr const char* kSecret = "s3cr3tS3CR3Ts3cr3tS3CR3Ts3cr3tS3";

class OcrService : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    server = std::make_unique<FakeHttpServer>(true);
    fakeservers::installOcr(*server, "ocr-token-1");
    settings["ocr"] = json{{"address", server->url()}, {"apiKey", kApiKey}, {"secretKey", kSecret}};
    apply();
  }
  Result recognise(const std::string& image = "aGVsbG8%3D") {
    Result r;
    PPHTTPRequest::baiduCharacterRecognitionWithImageUrlcode(image, r.success(), r.failure());
    waitFor([&] { return r.done(); });
    return r;
  }
  void expectNoSecretInLog() {
    for (const auto& m : testenv::logMessages()) {
      EXPECT_EQ(m.find(kSecret), std::string::npos) << m;
      EXPECT_EQ(m.find("ocr-token-"), std::string::npos) << m;
    }
  }
  std::unique_ptr<FakeHttpServer> server;
};

TEST_F(OcrService, TokenSecretTravelsInTheFormBody) {
  bool ok = false, done = false;
  PPHTTPRequest::getBaiduOcrToken([&](bool r) { ok = r, done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_TRUE(ok);
  auto seen = server->last(paths::kOcrToken);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, paths::kOcrToken);  // nothing in the address
  EXPECT_EQ(seen.param("grant_type"), "client_credentials");
  EXPECT_EQ(seen.param("client_id"), kApiKey);
  EXPECT_EQ(seen.param("client_secret"), kSecret);
  EXPECT_EQ(PPHTTPRequest::ocrAccessToken(), "ocr-token-1");
  EXPECT_EQ(LanguageManger::sharedLanguageManger().accessToken(), "ocr-token-1");
  expectNoSecretInLog();
}

TEST_F(OcrService, RecognitionFormAndLanguageField) {
  struct Case {
    const char* from;
    bool detect;
  } cases[] = {{"auto", true}, {"ENG", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    LanguageManger::sharedLanguageManger().setOrcFromLanguage(c.from);
    Result r = recognise("aGVsbG8%3D");
    ASSERT_EQ(r.successes, 1) << r.error.message;
    EXPECT_EQ(PPReplyReader::ocrRecognizedText(r.reply).value_or(""), "hello\nworld\n");
    auto seen = server->last(paths::kOcrGeneral);
    EXPECT_EQ(seen.param("access_token"), "ocr-token-1");
    EXPECT_EQ(seen.param("image"), "aGVsbG8%3D");
    EXPECT_EQ(seen.hasParam("detect_language"), c.detect);
    EXPECT_EQ(seen.hasParam("language_type"), !c.detect);
    if (!c.detect) {
      EXPECT_EQ(seen.param("language_type"), "ENG");
    }
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(server->count(paths::kOcrToken), 1u);  // fetched once, then held
  expectNoSecretInLog();
}

TEST_F(OcrService, AnExpiredOrRefusedTokenIsFetchedAgain) {
  ASSERT_EQ(recognise().successes, 1);
  EXPECT_EQ(server->count(paths::kOcrToken), 1u);
  testenv::advance(2592000);  // past "expires_in"
  EXPECT_EQ(PPHTTPRequest::ocrAccessToken(), "");
  ASSERT_EQ(recognise().successes, 1);
  EXPECT_EQ(server->count(paths::kOcrToken), 2u);

  // The service refuses the held token once: a new one is fetched and the request sent again.
  int calls = 0;
  server->on("POST", paths::kOcrGeneral, [&calls](const fakeservers::Recorded&) {
    if (calls++ == 0) return Reply::json(json{{"error_code", 110}, {"error_msg", "Access token invalid or no longer valid"}});
    return Reply::json(json{{"words_result", json::array({json{{"words", "again"}}})}});
  });
  Result r = recognise();
  ASSERT_EQ(r.successes, 1);
  EXPECT_EQ(PPReplyReader::ocrRecognizedText(r.reply).value_or(""), "again\n");
  EXPECT_EQ(server->count(paths::kOcrToken), 3u);
}

TEST_F(OcrService, FailuresNeverLookLikeRecognisedText) {
  struct Case {
    const char* name;
    std::function<void(FakeHttpServer&)> arrange;
  } cases[] = {
      {"service error code", [](FakeHttpServer& s) {
         s.on("POST", paths::kOcrGeneral, Reply::json(json{{"error_code", 17}, {"error_msg", "Open api daily request limit reached"}}));
       }},
      {"error status", [](FakeHttpServer& s) { s.setFault(paths::kOcrGeneral, Fault::ErrorStatus); }},
      {"bad JSON", [](FakeHttpServer& s) { s.setFault(paths::kOcrGeneral, Fault::BadJson); }},
      {"no words_result", [](FakeHttpServer& s) { s.setFault(paths::kOcrGeneral, Fault::MissingMember, "words_result"); }},
      {"token refused", [](FakeHttpServer& s) { s.setFault(paths::kOcrToken, Fault::MissingMember, "access_token"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PPHTTPRequest::resetForTesting();
    LanguageManger::sharedLanguageManger().setAccessToken("");
    FakeHttpServer s(true);
    fakeservers::installOcr(s);
    c.arrange(s);
    set("ocr", "address", s.url());
    Result r;
    PPHTTPRequest::baiduCharacterRecognitionWithImageUrlcode("x", r.success(), r.failure());
    ASSERT_TRUE(waitFor([&] { return r.done(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(r.successes, 0);
    EXPECT_EQ(r.failures, 1);
    EXPECT_TRUE(testenv::logContains("识别失败"));
  }
  settings["ocr"].erase("secretKey");
  apply();
  PPHTTPRequest::resetForTesting();
  LanguageManger::sharedLanguageManger().setAccessToken("");
  Result missing;
  PPHTTPRequest::baiduCharacterRecognitionWithImageUrlcode("x", missing.success(), missing.failure());
  ASSERT_TRUE(waitFor([&] { return missing.done(); }));
  EXPECT_EQ(missing.failures, 1);
  EXPECT_TRUE(testenv::logContains("ocr.secretKey"));
}

class TranslationRelay : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    server = std::make_unique<FakeHttpServer>(true);
    fakeservers::installRelay(*server, {"Hal", "lo"});
    settings["translateRelay"] = json{{"address", server->url()}, {"key", "relay-key-0123456789012345678901234567"}};
    apply();
  }
  std::unique_ptr<FakeHttpServer> server;
};

TEST_F(TranslationRelay, BodyAndJoinedTranslations) {
  Result r;
  PPHTTPRequest::httpGoogleTranslateRequestWithQ("Hello", "en", "de", r.success(), r.failure());
  ASSERT_TRUE(waitFor([&] { return r.done(); }));
  ASSERT_EQ(r.successes, 1);
  EXPECT_EQ(PPReplyReader::relayTranslatedText(r.reply).value_or("?"), "Hallo");
  EXPECT_EQ(server->last(paths::kRelay).jsonBody(),
            (json{{"q", "Hello"}, {"format", "text"}, {"model", "base"}, {"target", "de"},
                  {"key", "relay-key-0123456789012345678901234567"}}));
  for (const auto& m : testenv::logMessages()) EXPECT_EQ(m.find("relay-key"), std::string::npos);
}

TEST_F(TranslationRelay, UnsuccessfulRepliesAndTransportErrorsGoToFailure) {
  server->on("POST", paths::kRelay, Reply::json(fakeservers::envelope(nullptr, 1, "quota exceeded")));
  Result refused;
  PPHTTPRequest::httpGoogleTranslateRequestWithQ("Hello", "en", "de", refused.success(), refused.failure());
  ASSERT_TRUE(waitFor([&] { return refused.done(); }));
  EXPECT_EQ(refused.successes, 0);
  EXPECT_EQ(refused.error.code, 1);
  EXPECT_EQ(refused.error.message, "quota exceeded");

  server->on("POST", paths::kRelay, Reply::json(json{{"datas", json::object()}}));  // no "resp_code"
  Result noCode;
  PPHTTPRequest::httpGoogleTranslateRequestWithQ("Hello", "en", "de", noCode.success(), noCode.failure());
  ASSERT_TRUE(waitFor([&] { return noCode.done(); }));
  EXPECT_EQ(noCode.failures, 1);

  int port = server->port();
  server.reset();
  set("translateRelay", "address", "https://127.0.0.1:" + std::to_string(port));
  Result down;
  PPHTTPRequest::httpGoogleTranslateRequestWithQ("Hello", "en", "de", down.success(), down.failure());
  ASSERT_TRUE(waitFor([&] { return down.done(); }));
  EXPECT_EQ(down.successes, 0);
  EXPECT_EQ(down.failures, 1);
}

TEST_F(RequestTest, ChatBotRelayOnTheConfiguredLoopbackPort) {
  FakeHttpServer bot;
  fakeservers::installChatBot(bot);
  set("chatBot", "port", bot.port());
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setSn("orva0a00b1c2d3e4");
  WLHttpRequestManager::sharedWLHttpRequestManager().sendMessageBots("open the door");
  ASSERT_TRUE(waitFor([&] { return testenv::logContains("发送消息给 chatNook成功"); }));
  EXPECT_EQ(bot.last(paths::kChatBot).jsonBody(),
            (json{{"snr", "orva0a00b1c2d3e4"}, {"cmd", "voicetext"}, {"data", "open the door"}}));

  bot.setFault(paths::kChatBot, Fault::WrongContentType);
  WLHttpRequestManager::sharedWLHttpRequestManager().sendMessageBots("again");
  ASSERT_TRUE(waitFor([&] { return testenv::logContains("发送消息给 chatNook失败"); }));
}

TEST_F(RequestTest, ARelayThatEchoesTheDictationKeepsItOutOfTheLog) {
  FakeHttpServer bot;
  bot.on("POST", paths::kChatBot, [](const fakeservers::Recorded& r) {
    return Reply::json(json{{"code", 0}, {"echo", r.jsonBody().value("data", "")}});
  });
  set("chatBot", "port", bot.port());
  WLHttpRequestManager::sharedWLHttpRequestManager().sendMessageBots("my bank pin is 4711");
  ASSERT_TRUE(waitFor([&] { return testenv::logContains("发送消息给 chatNook成功"); }));
  EXPECT_FALSE(testenv::logContains("4711"));
  EXPECT_TRUE(testenv::logContains("bytes"));
}

TEST_F(RequestTest, SettingsOfTheWrongKindSayWhatIsUsedInstead) {
  struct Case {
    const char* section;
    const char* key;
    json value;
    const char* logged;  // besides the key
  } cases[] = {
      {"chatBot", "port", "ten", "using 10668"},
      {"chatBot", "port", 70000, "using 10668"},
      {"http", "timeout", 1e300, "using 60"},
      {"http", "timeout", "fast", "using 60"},
      {"http", "probeTimeout", -1, "using 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key);
    SetUp();
    set(c.section, c.key, c.value);
    testenv::clearLog();
    if (std::string(c.key) == "port") {
      FakeHttpServer bot;  // nothing listens on the fallback port in the test
      WLHttpRequestManager::sharedWLHttpRequestManager().sendMessageBots("x");
      waitFor([&] { return testenv::logContains("chatNook"); });
    } else if (std::string(c.key) == "timeout") {
      EXPECT_EQ(PPHTTPRequest::requestTimeout(), 60.0);
    } else {
      EXPECT_EQ(PPHTTPRequest::probeTimeout(), 10.0);
    }
    const std::string key = std::string("\"") + c.section + "." + c.key + "\"";
    EXPECT_TRUE(testenv::logContains(key));
    EXPECT_TRUE(testenv::logContains(c.logged));
  }
}

TEST_F(RequestTest, ServiceAddressesFromSettings) {
  struct Case {
    json value;
    std::optional<std::string> want;
  } cases[] = {
      {"ocr.example.invalid", "https://ocr.example.invalid"},
      {"https://ocr.example.invalid/", "https://ocr.example.invalid"},
      {"http://10.0.0.2:8080", "http://10.0.0.2:8080"},
      {"ftp://ocr.example.invalid", std::nullopt},
      {"", std::nullopt},
      {42, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    set("svc", "address", c.value);
    platform::Error e;
    EXPECT_EQ(PPHTTPRequest::serviceAddress("svc.address", &e), c.want);
    if (!c.want) {
      EXPECT_EQ(e.domain, PPHTTPRequest::kErrorDomain);
    }
  }
}

}  // namespace

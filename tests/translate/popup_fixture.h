// A translation pop-up in its window on the UI model, against a loopback relay
// that answers "<q>@<target>" (or what a test sets).
#pragma once

#include "tests/support/fakeservers/services.h"
#include "tests/translate/translate_fixture.h"
#include "translate/TranslateViewController.h"
#include "translate/TranslateWindow.h"

namespace translatetest {

using fakeservers::FakeHttpServer;
using fakeservers::Reply;

class PopupFixture : public TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    platform::ui::Screen::setScreensForTesting({{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0}});
    relay = std::make_unique<FakeHttpServer>(true);
    relay->on("POST", fakeservers::paths::kRelay, [this](const fakeservers::Recorded& r) {
      auto body = r.jsonBody();
      const std::string q = body.value("q", "");
      Reply reply = Reply::json(fakeservers::envelope(
          json{{"data", {{"translations", json::array({json{{"translatedText", q + "@" + body.value("target", "")}}})}}}}));
      if (q == slowQuery) reply.delaySeconds = 0.4;
      return reply;
    });
    settings["translateRelay"] = json{{"address", relay->url()}, {"key", "relay-key-1"}};
    apply();
    LanguageManger::sharedLanguageManger().setTranToLanguage("en");
  }
  void TearDown() override {
    for (auto& p : popups) p.window->close();
    popups.clear();
    TranslateFixture::TearDown();
  }

  struct Popup {
    std::shared_ptr<TranslateWindow> window;
    std::shared_ptr<TranslateViewController> controller;
  };
  // A shown pop-up with its top-left corner at `topLeft`.
  Popup open(platform::ui::Point topLeft = {100, 800}) {
    Popup p{std::make_shared<TranslateWindow>(), std::make_shared<TranslateViewController>()};
    p.controller->attachToWindow(p.window);
    p.window->setFrameTopLeftPoint(topLeft);
    p.window->orderFront();
    p.controller->viewDidAppear();
    testenv::runUntilIdle();
    popups.push_back(p);
    return p;
  }
  // Waits until the relay has had `count` requests in all, every request has ended and
  // its reply was handled (with any request that sent).
  bool replied(size_t count) {
    return waitFor([&] { return relay->count(fakeservers::paths::kRelay) >= count; }) && httpwait::idle();
  }
  bool waitUntil(const std::function<bool()>& pred) { return waitFor(pred); }
  static std::string shown(const Popup& p) { return p.controller->resultView->normalResultView->textView->string(); }
  static std::string state(const Popup& p) { return p.controller->resultView->stateTextField->stringValue; }
  // A click in another application (no window of ours under it).
  void clickElsewhere(platform::ui::Point at = {1300, 100}) {
    platform::ui::Input::setMouseLocation(at);
    platform::ui::EventHub::shared().dispatch(platform::ui::Event::mouse(platform::ui::EventType::leftMouseDown, at));
  }

  std::unique_ptr<FakeHttpServer> relay;
  std::string slowQuery;
  std::vector<Popup> popups;
};

}  // namespace translatetest

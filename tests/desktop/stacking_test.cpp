// Our windows against another application in front, read back from the window
// manager (openbox): its stacking order and its active window. Panels, the toast, the
// search button and the pop-up never raise the home window or take the keyboard on
// their own; an explicit open raises and activates it; the pop-up takes the keyboard
// when the user clicks into it and the window manager chooses who gets it back.
#include <gtest/gtest.h>

#include "foundation/WLToastManager.h"
#include "platform/desktop/desktop.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/fakeservers/services.h"
#include "tests/support/resets/translate.h"
#include "tests/support/test_env.h"
#include "translate/TranslateViewController.h"
#include "translate/TranslateViews.h"
#include "translate/TranslateWindowController.h"
#include "voice/SpeechParsingManager.h"
#include "voice/WLSpeechViewShow.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace platform::ui;
using UiWindow = platform::ui::Window;

namespace {

class Stacking : public desktoptest::Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testenv::resetLayers(testenv::upTo::translate, testenv::Layer::foundation);
  }
  void TearDown() override {
    TranslateWindowController::shared().resetForTesting();
    WLToastManager::resetForTesting();
    WLSpeechViewShow::sharedWLSpeechViewShow().resetForTesting();
    SpeechParsingManager::sharedSpeechParsingManager().resetForTesting();
    Desktop::TearDown();
  }

  std::vector<unsigned long> rootWindows(const char* property) {
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, property, False), 0, 4096, False, XA_WINDOW,
                           &actual, &format, &n, &after, &data) == Success &&
        data && format == 32)
      out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
    if (data) XFree(data);
    return out;
  }
  unsigned long active() {
    auto w = rootWindows("_NET_ACTIVE_WINDOW");
    return w.empty() ? 0 : w.front();
  }
  // Position in the window manager's stacking order, bottom first; -1 when absent.
  int stackIndex(unsigned long xid) {
    auto list = rootWindows("_NET_CLIENT_LIST_STACKING");
    auto it = std::find(list.begin(), list.end(), xid);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
  }
  unsigned long clientNamed(const std::string& title) {
    for (unsigned long w : rootWindows("_NET_CLIENT_LIST")) {
      char* name = nullptr;
      const bool match = XFetchName(x, w, &name) && name && title == name;
      if (name) XFree(name);
      if (match) return w;
    }
    return 0;
  }
  // A round trip through the window manager: everything we sent before it has been
  // handled once it answers a frame-extents request.
  void settle() {
    platform::desktop::sync();
    XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
    ::Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    const Atom extents = XInternAtom(x, "_NET_FRAME_EXTENTS", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(x);
    EXPECT_TRUE(pump([&] {
      Atom actual;
      int format;
      unsigned long n = 0, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(x, probe, extents, 0, 4, False, AnyPropertyType, &actual, &format, &n, &after, &data);
      if (data) XFree(data);
      return n == 4;
    }, 5)) << "the window manager did not answer";
    XDestroyWindow(x, probe);
    XFlush(x);
  }
  // The home window's kind: titled, closable, miniaturisable, opened explicitly.
  std::shared_ptr<UiWindow> openHome() {
    auto home = std::make_shared<UiWindow>(Rect{300, 250, 900, 520},
                                         StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable);
    home->title = "orvane-test-home";
    explicitOpen(*home);
    EXPECT_TRUE(pump([&] { return active() == platform::desktop::xWindowOf(home.get()) && active(); }))
        << "the explicit open did not activate the home window";
    return home;
  }
  static void explicitOpen(UiWindow& home) {
    home.makeKeyAndOrderFront();
    Application::shared().activateIgnoringOtherApps(true);
    platform::desktop::sync();
  }
  // The entry client, in front and focused.
  unsigned long frontClient() {
    auto& c = start({xsession::clientProgram(), "entry"});
    EXPECT_TRUE(pump([&] { return c.hasLine("ready"); })) << "entry client not ready";
    unsigned long id = 0;
    EXPECT_TRUE(pump([&] { return (id = clientNamed("orvane-test-entry")) && active() == id && focusOn(id); }));
    settle();  // the client's own activation requests are behind us
    return id;
  }
  bool viewable(const std::shared_ptr<UiWindow>& w) { return w && isViewable(*w); }
  // The keyboard focus is on the window or inside it (GTK gives it to a child of its own).
  bool focusOn(unsigned long xid) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    for (int depth = 0; focus && focus != PointerRoot && depth < 8; ++depth) {
      if (focus == xid) return true;
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(x, focus, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }
};

}  // namespace

TEST_F(Stacking, PanelsToastSearchButtonAndPopUpLeaveTheHomeWindowBehindTheFrontApplication) {
  auto home = openHome();
  const unsigned long homeX = platform::desktop::xWindowOf(home.get());
  const unsigned long client = frontClient();
  ASSERT_NE(client, 0u);
  settle();
  ASSERT_LT(stackIndex(homeX), stackIndex(client));
  auto& controller = TranslateWindowController::shared();
  auto& voice = SpeechParsingManager::sharedSpeechParsingManager();
  auto& overlay = WLSpeechViewShow::sharedWLSpeechViewShow();
  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
  };
  const Step steps[] = {
      {"voice key: result panel and overlay",
       [&] {
         voice.showWindow(1, false);
         overlay.showSpeechView(1);
       },
       [&] { return viewable(voice.window()) && viewable(overlay.speechWindow()); }},
      {"partial text", [&] { voice.setRpdText("hello"); }, [] { return true; }},
      {"toast", [] { WLToastManager::sharedWLToastManager().showText("done", 3); },
       [&] { return viewable(WLToastManager::sharedWLToastManager().window()); }},
      {"voice input ends",
       [&] {
         voice.window()->orderOut();
         overlay.speechWindow()->orderOut();
       },
       [&] { return !viewable(voice.window()); }},
      {"search button",
       [&] {
         ownSelection("primary", "selected words");
         pumpFor(0.1);
         controller.selectionTranslate();
       },
       [&] { return controller.searchViewController() && viewable(controller.window()); }},
      // Its view hides after a while: nothing is left to draw, so nothing is shown (a
      // see-through window shows black without a compositor).
      {"search button hides", [] { testenv::advance(TransSouSuoViewController::kShowSeconds + 0.1); },
       [&] { return !viewable(controller.window()); }},
      {"translation pop-up", [&] { controller.souSuoClick(); },
       [&] { return controller.viewController() && viewable(controller.window()); }},
      {"pop-up closed", [&] { controller.window()->close(); }, [&] { return !viewable(controller.window()); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_TRUE(pump(step.done));
    settle();
    EXPECT_EQ(active(), client) << "the keyboard left the front application";
    EXPECT_LT(stackIndex(homeX), stackIndex(client)) << "the home window was raised";
  }
  screenshot({0, 0, 1920, 1080}, "stacking-home-behind");

  // The explicit open raises the home window and gives it the keyboard.
  explicitOpen(*home);
  EXPECT_TRUE(pump([&] { return active() == homeX && stackIndex(homeX) > stackIndex(client); }))
      << "active " << active() << ", home " << homeX << " at " << stackIndex(homeX) << ", client at "
      << stackIndex(client);
  screenshot({0, 0, 1920, 1080}, "stacking-home-opened");
}

TEST_F(Stacking, AnExplicitOpenActivatesAHiddenHomeWindowOverAnotherApplication) {
  auto home = openHome();
  home->orderOut();  // minimised: the status item or a second start brings it back
  platform::desktop::sync();
  const unsigned long client = frontClient();
  ASSERT_NE(client, 0u);
  explicitOpen(*home);
  unsigned long homeX = 0;
  EXPECT_TRUE(pump([&] {
    homeX = platform::desktop::xWindowOf(home.get());
    return homeX && active() == homeX && stackIndex(homeX) > stackIndex(client);
  })) << "active " << active() << ", home " << homeX;
  EXPECT_TRUE(pump([&] { return focusOn(platform::desktop::xWindowOf(home.get())); }));
}

TEST_F(Stacking, ThePopUpTakesTheKeyboardWhenClickedIntoAndTranslatesWhatIsTyped) {
  fakeservers::FakeHttpServer relay(false);
  fakeservers::installRelay(relay, {"translated"});
  platform::Settings::shared().setForTesting(
      platform::json{{"translateRelay", {{"address", relay.url()}, {"key", "relay-key-1"}}}});
  auto home = openHome();
  const unsigned long client = frontClient();
  ASSERT_NE(client, 0u);
  auto& controller = TranslateWindowController::shared();
  ownSelection("primary", "word");
  pumpFor(0.1);
  controller.selectionTranslate();
  ASSERT_TRUE(pump([&] { return controller.searchViewController() && viewable(controller.window()); }));
  controller.souSuoClick();
  auto popup = controller.window();
  auto vc = controller.viewController();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(pump([&] { return viewable(popup) && relay.count(fakeservers::paths::kRelay) >= 1; })) << [] {
    std::string s;
    for (auto& l : testenv::logMessages()) s += l + "\n";
    return s;
  }();
  settle();
  EXPECT_EQ(active(), client) << "showing the pop-up took the keyboard";

  std::vector<Event> keys;
  auto monitor = EventHub::shared().addLocalMonitor(EventMask::keyDown, [&](const Event& e) {
    keys.push_back(e);
    return std::optional<Event>(e);
  });
  auto text = vc->queryView->textView;
  const desktoptest::XRect r = rootRectOf(*text);
  pointerTo(r.x + r.width / 2, r.y + r.height / 2);
  button(1, true);
  button(1, false);
  ASSERT_TRUE(pump([&] { return focusOn(platform::desktop::xWindowOf(popup.get())); }))
      << "the click did not give the pop-up the keyboard";
  EXPECT_FALSE(Application::shared().isActive()) << "a panel became key by activating the application";
  const std::string before = text->string();
  tap(XK_x);
  tap(XK_y);
  ASSERT_TRUE(pump([&] { return text->string() == before + "xy"; })) << "typed: " << text->string();
  tap(XK_Return, XK_Shift_L);
  ASSERT_TRUE(pump([&] { return text->string() == before + "xy\n"; })) << "after Shift+Return: " << text->string();
  tap(XK_z);
  tap(XK_Return);
  ASSERT_TRUE(pump([&] { return relay.count(fakeservers::paths::kRelay) >= 2; })) << "Return did not translate";
  EXPECT_EQ(relay.requests(fakeservers::paths::kRelay).back().jsonBody().value("q", ""), before + "xy\nz");
  // Control+R and Control+W reach the pop-up as the Command shortcuts, typing nothing.
  const std::string typed = text->string();
  tap(XK_r, XK_Control_L);
  tap(XK_w, XK_Control_L);
  auto shortcut = [&](uint16_t code) {
    return std::any_of(keys.begin(), keys.end(), [&](const Event& e) {
      return e.keyCode == code && (e.modifierFlags & ModifierFlag::command) && e.window.lock() == popup;
    });
  };
  EXPECT_TRUE(pump([&] { return shortcut(15) && shortcut(13); })) << keys.size() << " key events";
  EXPECT_EQ(text->string(), typed);
  EventHub::shared().removeMonitor(monitor);

  // Closed: the window manager gives the keyboard back, never to the home window.
  popup->close();
  ASSERT_TRUE(pump([&] { return !viewable(popup); }));
  settle();
  EXPECT_NE(active(), platform::desktop::xWindowOf(home.get()));
  EXPECT_LT(stackIndex(platform::desktop::xWindowOf(home.get())), stackIndex(client));
}

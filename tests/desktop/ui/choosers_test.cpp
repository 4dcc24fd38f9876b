// Open and save panels as the desktop's file chooser (GTK's dialog: no portal runs
// here), driven through its location entry as a user types: a download, the region
// capture as PNG and as JPEG, the log export and a keyword's folder target, each
// saved or chosen, and each cancelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/WLUserInfoData.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/image.h"
#include "shell/DownloadFileManager.h"
#include "tests/shell/shell_fixture.h"
#include "tests/translate/translate_fixture.h"
#include "translate/ScreenRegionSelector.h"
// X11 last: its macros clash with names above.
#include <gdk/gdkx.h>
#include "tests/desktop/ui/hands.h"

using namespace platform::ui;
using uitest::Hands;

namespace {

std::string fileText(const std::filesystem::path& p) {
  std::string text;
  return platform::AppPaths::readFile(p, text) ? text : "<missing>";
}

// The X window the chooser is transient for.
unsigned long parentXid(GtkWindow* dialog) {
  GtkWindow* parent = dialog ? gtk_window_get_transient_for(dialog) : nullptr;
  GdkWindow* gdk = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

class ShellChoosers : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    if (!xsession::session().ok) GTEST_SKIP() << "no X server could be started: " << xsession::session().why;
    ShellTest::SetUp();
    char arg0[] = "desktop_ui_tests";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(platform::desktop::installBackend(1, argv));
    ASSERT_TRUE(hands.open());
    // The window the panels are modal to.
    home = std::make_shared<platform::ui::Window>(Rect{100, 200, 500, 300}, StyleMask::titled);
    home->makeKeyAndOrderFront();
    platform::desktop::sync();
  }
  void TearDown() override {
    if (!xsession::session().ok) return;
    if (home) home->orderOut();
    home.reset();
    ShellTest::TearDown();
    platform::desktop::uninstallForTesting();
  }
  bool panelsDone() {
    return Hands::pump([] { return SavePanel::shownPanels().empty() && platform::desktop::shownChoosers() == 0; });
  }

  Hands hands;
  std::shared_ptr<platform::ui::Window> home;
};

TEST_F(ShellChoosers, DownloadIsSavedWhereTheUserTypesAndNothingOnCancel) {
  DownloadFileManager::downloadFile("data:application/msword;base64,aGVsbG8=");
  ASSERT_TRUE(Hands::waitForChooser());
  GtkWindow* dialog = Hands::chooser();
  EXPECT_EQ(parentXid(dialog), platform::desktop::xWindowOf(home.get()));
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  gchar* offered = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  EXPECT_STREQ(offered, "download");
  g_free(offered);
  const auto target = work_ / "saved.docx";
  hands.choose(target.string());
  ASSERT_TRUE(Hands::pump([&] { return std::filesystem::exists(target); }));
  EXPECT_EQ(fileText(target), "hello");
  EXPECT_TRUE(panelsDone());

  // A name without the allowed ending gets it.
  DownloadFileManager::downloadFile("data:application/msword;base64,aGk=");
  ASSERT_TRUE(Hands::waitForChooser());
  hands.choose((work_ / "notes").string());
  ASSERT_TRUE(Hands::pump([&] { return std::filesystem::exists(work_ / "notes.docx"); }));
  EXPECT_EQ(fileText(work_ / "notes.docx"), "hi");
  EXPECT_TRUE(panelsDone());

  // The ending added names a file that exists: the chooser comes back with that name
  // instead of replacing it unasked.
  DownloadFileManager::downloadFile("data:application/msword;base64,bmV3");
  ASSERT_TRUE(Hands::waitForChooser());
  hands.choose((work_ / "notes").string());
  ASSERT_TRUE(Hands::pump([] {
    GtkWindow* again = Hands::chooser();
    gchar* name = again ? gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(again)) : nullptr;
    const bool asked = name && std::string(name) == "notes.docx";
    g_free(name);
    return asked;
  }));
  EXPECT_EQ(SavePanel::shownPanels().size(), 1u);
  Hands::pumpFor(0.3);
  hands.cancel();
  EXPECT_TRUE(panelsDone());
  EXPECT_EQ(fileText(work_ / "notes.docx"), "hi");

  DownloadFileManager::downloadFile("data:application/msword;base64,aGk=");
  ASSERT_TRUE(Hands::waitForChooser());
  hands.cancel();
  EXPECT_TRUE(panelsDone());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work_), {}), 2);
}

TEST_F(ShellChoosers, LogExportIsSavedWhereTheUserTypesAndNothingOnCancel) {
  const auto log = work_ / "run.log";
  platform::AppPaths::writeFileAtomically(log, "hello log\n");
  WLUserInfoData::sharedWLUserInfoData().setLogFilepath(log.string());
  router().exportLogs("");
  ASSERT_TRUE(Hands::waitForChooser());
  // Modal to the main window's mirror.
  EXPECT_TRUE(gtk_window_get_modal(Hands::chooser()));
  EXPECT_EQ(parentXid(Hands::chooser()), platform::desktop::xWindowOf(home.get()));
  const auto target = work_ / "exported.log";
  hands.choose(target.string());
  ASSERT_TRUE(Hands::pump([&] { return std::filesystem::exists(target); }));
  EXPECT_EQ(fileText(target), "hello log\n");
  EXPECT_TRUE(panelsDone());

  std::filesystem::remove(target);
  router().exportLogs("");
  ASSERT_TRUE(Hands::waitForChooser());
  hands.cancel();
  EXPECT_TRUE(panelsDone());
  Hands::pumpFor(0.2);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ShellChoosers, KeywordFolderTargetIsChosenThenOpenedBySpeech) {
  const auto folder = work_ / "Projects";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "plan.txt") << "x";
  std::vector<std::string> chosen;
  auto ask = [&] {
    router().getCustomPortContentWith("operation/openDialog", [&](bool, const std::string& reply) {
      // The reply's data is the answer's text.
      chosen.push_back(platform::json::parse(platform::json::parse(reply)["data"].get<std::string>())["path"]);
    });
  };
  ask();
  ASSERT_TRUE(Hands::waitForChooser());
  // Files and folders alike: the open dialog with the folder button.
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(Hands::chooser())), GTK_FILE_CHOOSER_ACTION_OPEN);
  // Into the folder by its path in the location entry, then the folder button.
  hands.tap(XK_l, XK_Control_L);
  const std::string typed = folder.string() + "/";
  hands.type(typed);
  // The entry may offer a completion (selected, after the caret): delete it, also when
  // it comes late, until the entry holds what was typed.
  auto entryText = [] {
    GtkWidget* focus = Hands::chooser() ? gtk_window_get_focus(Hands::chooser()) : nullptr;
    return std::string(GTK_IS_ENTRY(focus) ? gtk_entry_get_text(GTK_ENTRY(focus)) : "");
  };
  for (int i = 0; i < 20 && entryText() != typed; ++i) {
    if (entryText().rfind(typed, 0) == 0) hands.tap(XK_Delete);
    Hands::pumpFor(0.1);
  }
  ASSERT_EQ(entryText(), typed);
  Hands::pumpFor(0.2);
  hands.tap(XK_f, XK_Alt_L);  // Choose Folder
  const bool picked = Hands::pump([&] { return !chosen.empty(); });
  if (!picked) Hands::screenshot("keyword-folder-not-chosen");
  ASSERT_TRUE(picked);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], "file://" + folder.string());
  EXPECT_TRUE(panelsDone());

  router().getCustomPortContentWith("voiceSearch/addKeyWord?keyword=projects&keywordType=1&keywordTypeDesc=文件&content=" +
                                    chosen[0]);
  Workspace::shared().resetForTesting();
  SearchCmdManager::sharedSearchCmdManager().requestMatchingCmd("open projects");
  ASSERT_FALSE(Workspace::shared().openedURLs().empty());
  EXPECT_EQ(Workspace::shared().openedURLs().front(), folder.string());

  // A file chosen with the open button is taken as well; a cancel answers nothing.
  ask();
  ASSERT_TRUE(Hands::waitForChooser());
  hands.choose((folder / "plan.txt").string());
  ASSERT_TRUE(Hands::pump([&] { return chosen.size() == 2; }));
  EXPECT_EQ(chosen[1], "file://" + (folder / "plan.txt").string());
  ask();
  ASSERT_TRUE(Hands::waitForChooser());
  hands.cancel();
  EXPECT_TRUE(panelsDone());
  Hands::pumpFor(0.2);
  EXPECT_EQ(chosen.size(), 2u);
  EXPECT_EQ(keys().fileUrl(), chosen[1]);
}

class RegionChooser : public translatetest::TranslateFixture {
 protected:
  void SetUp() override {
    if (!xsession::session().ok) GTEST_SKIP() << "no X server could be started: " << xsession::session().why;
    TranslateFixture::SetUp();
    char arg0[] = "desktop_ui_tests";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(platform::desktop::installBackend(1, argv));
    ASSERT_TRUE(hands.open());
    selector().resetForTesting();
    folder = testenv::home() / "shots";
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    if (!xsession::session().ok) return;
    selector().resetForTesting();
    TranslateFixture::TearDown();
    platform::desktop::uninstallForTesting();
  }
  static ScreenRegionSelector& selector() { return ScreenRegionSelector::sharedScreenRegionSelector(); }
  // The overlay up, a region dragged across it with the pointer, then its save button.
  void saveRegion() {
    selector().show();
    ASSERT_TRUE(Hands::pump([] { return selector().mainWindow() && platform::desktop::xWindowOf(selector().mainWindow().get()); }));
    Hands::pumpFor(0.3);
    Display* x = hands.display();
    auto move = [&](int px, int py) {
      XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
      XSync(x, False);
      Hands::pumpFor(0.05);
    };
    move(100, 380);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XSync(x, False);
    Hands::pumpFor(0.1);  // the press is taken where the pointer is when it is handled
    move(200, 480);
    move(300, 580);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(Hands::pump([] { return selector().operaView() != nullptr; }));
    Hands::pumpFor(0.2);
    ASSERT_TRUE(selector().capImage());
    selector().operaSelectTag(201);
  }
  Hands hands;
  std::filesystem::path folder;
};

TEST_F(RegionChooser, SavedAsPngAndAsJpegAsTheNameSaysAndNothingOnCancel) {
  struct Case {
    const char* typed;
    const char* file;
    bool jpeg;
  };
  const Case cases[] = {{"shot.png", "shot.png", false}, {"photo.jpg", "photo.jpg", true}, {"plain", "plain.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_NO_FATAL_FAILURE(saveRegion());
    ASSERT_TRUE(Hands::waitForChooser());
    hands.choose((folder / c.typed).string());
    const auto path = folder / c.file;
    ASSERT_TRUE(Hands::pump([&] { return std::filesystem::exists(path); })) << [] {
      std::string all;
      for (const auto& m : testenv::logMessages()) all += m + "\n";
      return all;
    }();
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = c.jpeg ? decodeJPEG(bytes) : decodePNG(bytes);
    ASSERT_TRUE(decoded) << "not the format its name says";
    EXPECT_EQ(decoded->pixelsWide, 199);  // the 200-point drag, its edge left out as the overlay crops
    EXPECT_TRUE(Hands::pump([] { return platform::desktop::shownChoosers() == 0; }));
  }
  ASSERT_NO_FATAL_FAILURE(saveRegion());
  ASSERT_TRUE(Hands::waitForChooser());
  hands.cancel();
  EXPECT_TRUE(Hands::pump([] { return platform::desktop::shownChoosers() == 0 && SavePanel::shownPanels().empty(); }));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3);
}

}  // namespace

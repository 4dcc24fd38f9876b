// The query, result and word result views on their own.
#include <gtest/gtest.h>

#include "tests/translate/translate_fixture.h"
#include "translate/TranslateViews.h"
#include "foundation/ColorExt.h"

using namespace translatetest;
using platform::ui::Rect;

namespace {

class PopupViews : public TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    result = std::make_shared<ResultView>();
    result->setup();
    result->setFrame({0, 0, 280, 120});
  }
  std::shared_ptr<ResultView> result;
};

TEST_F(PopupViews, ResultHeightFollowsTheTextBetweenItsLimits) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    double scroll;
  } cases[] = {
      {"no lines", {}, 84},
      {"one line", {"Hallo"}, 84},
      {"five lines", {"a", "b", "c", "d", "e"}, 5 * 16.8 + 4 * 5 + 34},
      {"one line wrapped twice", {std::string(80, 'w')}, 3 * 16.8 + 34},  // 37 to a line at 264
      {"longer than the cap", {std::string(1200, 'w')}, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TranslateResult r;
    r.normalResults = c.lines;
    result->refreshWithResult(r, 280);
    EXPECT_NEAR(result->normalResultView->scrollViewHeight, c.scroll, 1e-9);
    EXPECT_NEAR(result->preferredHeight(280), c.scroll + 36, 1e-9);
  }
  // The same text measures the same on the first and on a later result.
  auto fresh = std::make_shared<ResultView>();
  fresh->setup();
  TranslateResult r;
  r.normalResults = {std::string(80, 'w')};
  fresh->refreshWithResult(r, 280);
  EXPECT_NEAR(fresh->normalResultView->scrollViewHeight, 3 * 16.8 + 34, 1e-9);
}

TEST_F(PopupViews, StatesAndResultsSwapTheShownView) {
  int actions = 0;
  result->refreshWithStateString("网络错误", "重试", [&] { ++actions; });
  EXPECT_FALSE(result->actionButton->isHidden());
  EXPECT_EQ(result->actionButton->attributedTitle->colorAt(0), ColorExt::colorWithHexString("#007AFF"));
  result->actionButton->performClick();
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(testenv::logContains("点击 action"));
  const double withAction = result->preferredHeight(280);
  EXPECT_NEAR(withAction, 16.8 + 24 + 5 + 22, 1e-9);

  TranslateResult r;
  r.normalResults = {"Hallo"};
  result->refreshWithResult(r, 280);
  EXPECT_TRUE(result->actionButton->isHidden());
  EXPECT_TRUE(result->stateTextField->isHidden());
  EXPECT_EQ(result->normalResultView->superview(), result.get());
  EXPECT_EQ(result->normalResultView->frame(), Rect(0, 0, 280, 120));
  result->actionButton->performClick();  // hidden: no click reaches it
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(result->actionBlock);  // kept until a state without action
  EXPECT_TRUE(result->actionButtonBottomConstraint);

  result->refreshWithStateString("Loding...");
  EXPECT_EQ(result->normalResultView->superview(), nullptr);
  EXPECT_EQ(result->wordResultView->superview(), nullptr);
  EXPECT_FALSE(result->actionBlock);
  EXPECT_FALSE(result->actionButtonBottomConstraint);
  EXPECT_NEAR(result->preferredHeight(280), 16.8 + 24, 1e-9);

  r.wordResult = std::make_shared<TranslateWordResult>();
  result->refreshWithResult(r, 280);
  EXPECT_EQ(result->wordResultView->superview(), result.get());
  EXPECT_EQ(result->normalResultView->superview(), nullptr);
}

TEST_F(PopupViews, QueryPastesPlainText) {
  auto query = QueryView::mm_make([](QueryView& v) { v.setFrame({0, 0, 280, 120}); });
  platform::ui::Pasteboard::general().setString("<b>bold</b>", platform::ui::PasteboardType::html);
  platform::ui::Pasteboard::general().setString("bold");
  query->textView->setString("a ");
  query->textView->paste();
  EXPECT_EQ(query->textView->string(), "a bold");
  EXPECT_EQ(query->textView->textStorage().fontAt(3), platform::ui::Font::systemFont(14));
  EXPECT_EQ(query->textCopyButton->frame(), Rect(12, 120 - 6 - 26, 26, 26));
  EXPECT_EQ(query->scrollView->frame(), Rect(0, 0, 280, 84));
}

// A word result of every kind, laid out in a 280-point view.
struct WordFixture : PopupViews {
  std::shared_ptr<WordResultView> view;
  std::vector<std::string> chosen, played;
  void SetUp() override {
    PopupViews::SetUp();
    view = result->wordResultView;
    view->setFrame({0, 0, 280, 400});
    view->selectWordBlock = [this](WordResultView&, const std::string& w) { chosen.push_back(w); };
    view->playAudioBlock = [this](WordResultView&, const std::string& a) { played.push_back(a); };
  }
  std::vector<platform::ui::View*> ofKind(const std::function<bool(platform::ui::View*)>& pred) const {
    std::vector<platform::ui::View*> out;
    for (const auto& v : view->subviews())
      if (pred(v.get())) out.push_back(v.get());
    return out;
  }
  platform::ui::View* withText(const std::string& text) const {
    for (const auto& v : view->subviews()) {
      if (auto* f = dynamic_cast<platform::ui::TextField*>(v.get()); f && f->stringValue == text) return f;
      if (auto* b = dynamic_cast<platform::ui::Button*>(v.get()); b && !b->title.empty() && b->title == text) return b;
    }
    return nullptr;
  }
};

TEST_F(WordFixture, StackOfPronunciationsPartsFormsAndSimpleWords) {
  TranslateResult r;
  auto word = std::make_shared<TranslateWordResult>();
  word->phonetics = {{"英", "həˈləʊ", "https://a/uk.mp3"}, {"美", "", "https://a/us.mp3"}, {"澳", "x", ""}};
  word->parts = {{"int.", {"喂", "你好"}}, {"", {"招呼"}}};
  word->exchanges = {{"复数", {"hellos", "helloes", "hallos", "hulloes", "hullos", "hellowz"}}, {"过去式", {}}};
  word->simpleWords = {{"hi", "n.", {"问候"}}, {"hey", "n.", {}}, {"greet", "v.", {"打招呼"}}};
  r.wordResult = word;
  r.normalResults = {"你好"};
  view->refreshWithResult(r);

  auto* uk = withText("英");
  auto* us = withText("美");
  ASSERT_TRUE(uk && us);
  EXPECT_EQ(uk->frame().origin, (platform::ui::Point{12, 12}));
  auto plays = ofKind([](platform::ui::View* v) { return dynamic_cast<ImageButton*>(v) != nullptr; });
  ASSERT_EQ(plays.size(), 2u);  // none for the empty address
  EXPECT_EQ(plays[0]->frame().minX(), withText("[həˈləʊ]")->frame().maxX() + 6);
  EXPECT_EQ(us->frame().minY(), plays[0]->frame().maxY());  // directly below the first play button
  EXPECT_EQ(plays[1]->frame().minX(), us->frame().maxX() + 6);
  static_cast<platform::ui::Button*>(plays[1])->performClick();
  EXPECT_EQ(played, std::vector<std::string>{"https://a/us.mp3"});

  auto* part = withText("int.");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->frame().minY(), withText("澳")->frame().maxY() + 10);
  auto* means = withText("喂; 你好");
  EXPECT_EQ(means->frame().minX(), part->frame().maxX() + 8);
  auto* bare = withText("招呼");
  EXPECT_EQ(bare->frame().minX(), 14);  // no part field
  EXPECT_EQ(bare->frame().minY(), means->frame().maxY());

  auto* forms = withText("复数: ");
  auto* first = withText("hellos");
  auto* second = withText("helloes");
  EXPECT_EQ(first->frame().minX(), forms->frame().maxX());
  EXPECT_EQ(second->frame().minX(), first->frame().maxX() + 5);
  EXPECT_EQ(second->frame().minY(), first->frame().minY());
  // Links that would cross the right margin wrap within the view.
  for (const auto& v : view->subviews()) EXPECT_LE(v->frame().maxX(), 280 - 12 + 1e-9);
  auto* last = withText("hellowz");
  EXPECT_GT(last->frame().minY(), first->frame().minY());
  static_cast<platform::ui::Button*>(second)->performClick();

  // A form without words adds only its name; the next part is placed against the link before it.
  auto* past = withText("过去式: ");
  ASSERT_TRUE(past);
  auto parts = ofKind([](platform::ui::View* v) {
    auto* f = dynamic_cast<platform::ui::TextField*>(v);
    return f && f->identifier == "part";
  });
  EXPECT_EQ(parts.size(), 3u);  // "int.", then "n." once for two words, then "v."
  auto* noun = withText("n.");
  EXPECT_EQ(noun->frame().minY(), last->frame().maxY() + 10);
  auto* hi = withText("hi");
  EXPECT_EQ(hi->frame().minY(), noun->frame().maxY() + 5);
  auto* hey = withText("hey");
  EXPECT_EQ(hey->frame().minY(), withText("问候")->frame().maxY() + 2);
  EXPECT_TRUE(withText("v."));
  static_cast<platform::ui::Button*>(hey)->performClick();
  EXPECT_EQ(chosen, (std::vector<std::string>{"helloes", "hey"}));

  auto* lines = withText("你好");
  EXPECT_EQ(lines->frame().minX(), 14);
  EXPECT_EQ(view->contentHeight(), lines->frame().maxY() + 12);
}

TEST_F(WordFixture, EmptyWordResultIs24High) {
  TranslateResult r;
  r.wordResult = std::make_shared<TranslateWordResult>();
  view->refreshWithResult(r);
  EXPECT_TRUE(view->subviews().empty());
  EXPECT_EQ(view->contentHeight(), 24);
}

}  // namespace

// Dictionary-style translation of a single word: pronunciations with play
// buttons, parts of speech with their meanings, word forms, simple words and the
// result lines, stacked top to bottom. Word links and play buttons call the
// owner's callbacks; the view is rebuilt whole by each refresh.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "translate/TranslateModel.h"

class WordResultView : public platform::ui::View {
 public:
  static constexpr double kFont = 13;
  WordResultView();
  void setup();

  const TranslateResult& result() const { return result_; }
  std::function<void(WordResultView&, const std::string& address)> playAudioBlock;
  std::function<void(WordResultView&, const std::string& word)> selectWordBlock;

  // Rebuilds the content at the view's current width.
  void refreshWithResult(const TranslateResult& result);
  // Height of the stack: 12 below the last item; 24 when there is nothing.
  double contentHeight() const { return contentHeight_; }

  bool isFlipped() const override { return true; }

 private:
  TranslateResult result_;
  double contentHeight_ = 24;
};

// Fuzzes the firmware update engine's reading of the mouse's answers, and its image
// checks. Byte 0 picks the image length; the rest is a list of answers
// ([length][bytes]...), one given after each command the engine sends. Every run
// ends (done, failed or timed out) without a crash.
#include <cstdint>
#include <vector>

#include "device/OTAManagerTest.h"
#include "device/OTATransport.h"
#include "platform/runloop.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ScriptedLink : public OTATransport {
 public:
  explicit ScriptedLink(std::vector<Bytes> answers) : answers_(std::move(answers)) {}
  bool isConnected() const override { return true; }
  bool writeCommand(std::span<const uint8_t>) override {
    ++writes;
    if (next_ < answers_.size()) {
      Bytes answer = answers_[next_++];
      platform::MainQueue::post([answer] { OTAManagerTest::sharedManager()._handleCharacteristicResponseData(answer); });
    }
    return true;
  }
  int writes = 0;

 private:
  std::vector<Bytes> answers_;
  size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  if (size == 0) return 0;
  Bytes image(257 + size_t(data[0]) * 31);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + data[0]);
  std::vector<Bytes> answers;
  for (size_t i = 1; i < size && answers.size() < 64;) {
    const size_t n = std::min<size_t>(data[i] % 65, size - i - 1);
    answers.emplace_back(data + i + 1, data + i + 1 + n);
    i += 1 + n;
  }
  (void)OTAManagerTest::checkBinValidate(image);
  (void)OTAManagerTest::isPlausibleImage(image);

  auto& engine = OTAManagerTest::sharedManager();
  engine.resetForTesting();
  auto link = std::make_shared<ScriptedLink>(answers);
  engine.setBinData(image);
  if (!engine.startUpdateOTA(link)) return 0;
  auto& loop = platform::RunLoop::main();
  loop.runUntil([&] { return link->writes > 0; }, 5.0);  // the first command goes from the firmware thread
  for (int step = 0; step < 400 && engine.isUpdating(); ++step) {
    loop.runUntilIdle();
    if (engine.isUpdating()) loop.advance(OTAManagerTest::kAnswerTimeout + 1);
  }
  if (engine.isUpdating()) std::abort();  // an answer that never comes ends in the time-out
  engine.resetForTesting();
  loop.resetForTesting();
  return 0;
}

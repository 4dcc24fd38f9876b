#include "voice/WLAudioQueueCapture.h"

#include "foundation/WLAuthorizeManager.h"
#include "platform/log.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLSpeechViewShow.h"

WLAudioQueueCapture::WLAudioQueueCapture() {
  if (!WLAuthorizeManager::checkSystemPermission(1)) WLAuthorizeManager::openAuthWebView();
  cgreateConfig();
}

WLAudioQueueCapture::~WLAudioQueueCapture() {
  stopRecord();
  if (audioQueue_) audioQueue_->dispose();
}

void WLAudioQueueCapture::cgreateConfig() {
  WL_LOG("缓存区大小%d", static_cast<int>(kBufferBytes));
  platform::Error error;
  // The queue's handler may outlive a call into this capture only until dispose(),
  // which every owner reaches through stopRecord or the destructor.
  audioQueue_ = platform::AudioInput::makeQueue(
      kBufferBytes,
      [this](const platform::AudioBuffer& buffer) {
        if (buffer.packets == 0) {
          WL_LOG("No packets received");
          return;
        }
        processAudioBuffer(buffer);
      },
      &error);
  if (!audioQueue_) WL_LOG("录音队列创建失败: %s", error.message.c_str());
}

void WLAudioQueueCapture::startRecordWithBlock(Block block) {
  {
    std::lock_guard<std::mutex> lock(blockMutex_);
    if (disposed_) {
      WL_LOG("录音已停止，不能再次开始");
      return;
    }
    block_ = std::move(block);
  }
  afterStop_ = 0;
  isRecording_ = true;
  platform::Error error;
  if (audioQueue_ && !audioQueue_->start(&error)) WL_LOG("录音开始失败: %s", error.message.c_str());
}

void WLAudioQueueCapture::stopRecord() {
  bool expected = true;
  if (!isRecording_.compare_exchange_strong(expected, false)) return;
  if (audioQueue_) {
    audioQueue_->stop();
    audioQueue_->dispose();
  }
  std::lock_guard<std::mutex> lock(blockMutex_);
  disposed_ = true;
}

void WLAudioQueueCapture::processAudioBuffer(const platform::AudioBuffer& buffer) {
  std::vector<uint8_t> chunk = buffer.bytes;
  if (chunk.size() < kBufferBytes) chunk.resize(kBufferBytes, 0);
  if (!isRecording_.load() && ++afterStop_ != 1) return;
  Block block;
  {
    std::lock_guard<std::mutex> lock(blockMutex_);
    block = block_;
  }
  if (block) block(chunk);
}

int32_t WLAudioQueueCapture::isQuite(const std::vector<uint8_t>& pcm) {
  const int32_t level = WLAudioObjectManager::levelOf(pcm);
  WL_LOG("分贝 ： %d", level);
  WLSpeechViewShow::sharedWLSpeechViewShow().changeVolumeLevel(level);
  return level;
}

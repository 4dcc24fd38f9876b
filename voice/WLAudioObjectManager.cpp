#include "voice/WLAudioObjectManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "foundation/StringExt.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "voice/WLSpeechViewShow.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kHeaderBytes = 44;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

// One recording's completion: whoever claims it first (the global queue, or a new
// recording of the same file) runs it; the others wait for it.
struct WLAudioObjectManager::Completion {
  std::mutex mutex;
  std::condition_variable cv;
  bool claimed = false;
  bool done = false;
  std::string path;
  std::unique_ptr<WLFileHandle> handle;
  std::vector<uint8_t> tail;
  uint64_t pcmBytes = 0;
  int channels = 1;
};

WLAudioObjectManager& WLAudioObjectManager::sharedManager() {
  static WLAudioObjectManager* manager = new WLAudioObjectManager();
  return *manager;
}

std::vector<uint8_t> WLAudioObjectManager::wavHeader(uint32_t pcmBytes, int channels) {
  const uint32_t rate = 16000;
  const uint16_t bits = 16;
  const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
  std::vector<uint8_t> h;
  h.reserve(kHeaderBytes);
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put32(h, pcmBytes + 36);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(h, 16);
  put16(h, 1);
  put16(h, static_cast<uint16_t>(channels));
  put32(h, rate);
  put32(h, rate * blockAlign);
  put16(h, blockAlign);
  put16(h, bits);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put32(h, pcmBytes);
  return h;
}

platform::json WLAudioObjectManager::GetAudioRecorderSettingDictWithChannelNum(int channels) {
  return {{"AVSampleRateKey", 16000.0}, {"AVFormatIDKey", "lpcm"}, {"AVLinearPCMBitDepthKey", 16},
          {"AVNumberOfChannelsKey", channels}};
}

void WLAudioObjectManager::beginRecord() {
  WL_LOG("****** 音频文件写入开始 ******");
  const std::string stamp = StringExt::wl_getCurrentDateString();
  auto& files = WLSanboxFileManager::sharedManager();
  const auto path = files.getAFilePathBasedOnAFileName(stamp + ".wav");
  std::shared_ptr<Completion> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = completion_;
  }
  // The previous recording may be the same file (same second): it is whole first.
  if (previous && path && previous->path == *path) await(previous);
  std::lock_guard<std::mutex> lock(mutex_);
  fileHandler_.reset();
  unflushed_.clear();
  createTime_ = stamp;
  fileName_ = stamp + ".wav";
  filePath_ = path.value_or("");
  pcmBytes_ = 0;
  droppedAfterEnd_ = false;
  // A file of the same name (a voice input in the same second) is replaced.
  if (path) fileHandler_ = files.createFileHandleWithPath(*path, false);
  // Placeholder header, completed by endRecord.
  if (fileHandler_ && !fileHandler_->writeData(wavHeader(0))) WL_LOG("录音文件写入失败");
  WL_LOG("====文件路径%s", filePath_.c_str());
}

void WLAudioObjectManager::writePcmData(std::span<const uint8_t> pcm) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fileHandler_) {
    // Before the first recording, or after the file was completed: the header
    // already counts what the file holds.
    if (!filePath_.empty() && !droppedAfterEnd_) {
      droppedAfterEnd_ = true;
      WL_LOG("录音已结束，忽略后续音频");
    }
    return;
  }
  if (pcm.empty()) return;
  unflushed_.insert(unflushed_.end(), pcm.begin(), pcm.end());
  pcmBytes_ += pcm.size();
  if (unflushed_.size() < kFlushBytes) return;
  if (!fileHandler_->writeData(unflushed_)) WL_LOG("录音文件写入失败");
  unflushed_.clear();
}

void WLAudioObjectManager::complete(Completion& c) {
  if (!c.tail.empty() && !c.handle->writeData(c.tail)) {
    WL_LOG("录音文件写入失败");
    c.pcmBytes -= c.tail.size();  // the header counts what the file holds
  }
  // The handle appends, so the header goes through a descriptor of its own.
  const uint64_t n = std::min<uint64_t>(c.pcmBytes, UINT32_MAX - 36);
  const auto header = wavHeader(static_cast<uint32_t>(n), c.channels);
  const int fd = ::open(c.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  bool ok = fd >= 0 && ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
  if (fd >= 0) {
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
  }
  c.handle.reset();
  if (ok) WL_LOG("--- 为pcm文件写入wav头 ---");
  else WL_LOG("录音文件写入失败");
}

void WLAudioObjectManager::await(const std::shared_ptr<Completion>& c) {
  std::unique_lock<std::mutex> lock(c->mutex);
  if (!c->claimed) {
    c->claimed = true;
    lock.unlock();
    complete(*c);
    lock.lock();
    c->done = true;
    c->cv.notify_all();
    return;
  }
  c->cv.wait(lock, [&] { return c->done; });
}

void WLAudioObjectManager::endRecord() {
  std::shared_ptr<Completion> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    WL_LOG("****** 音频文件写入完成 ****** %s", filePath_.c_str());
    std::error_code ec;
    if (filePath_.empty() || !fileHandler_ || !fs::exists(filePath_, ec)) {
      WL_LOG("录音存储文件不存在");
      fileHandler_.reset();
      unflushed_.clear();
      return;
    }
    job = std::make_shared<Completion>();
    job->path = filePath_;
    job->handle = std::move(fileHandler_);
    job->tail = std::move(unflushed_);
    unflushed_.clear();
    job->pcmBytes = pcmBytes_;
    completion_ = job;
  }
  platform::GlobalQueue::post([job] { await(job); });
}

void WLAudioObjectManager::finishPendingWrites() {
  std::shared_ptr<Completion> last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last = completion_;
  }
  if (last) await(last);
}

int32_t WLAudioObjectManager::levelOf(std::span<const uint8_t> pcm) {
  int64_t sum = 0;
  const size_t samples = pcm.size() / 2;
  for (size_t i = 0; i < samples; ++i) {
    const auto s = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
    sum += static_cast<int64_t>(s) * s;
  }
  if (sum <= 0 || pcm.empty()) return INT32_MIN;
  const double level = 10.0 * std::log10(static_cast<double>(sum) / static_cast<double>(pcm.size()));
  return static_cast<int32_t>(std::trunc(level));
}

int32_t WLAudioObjectManager::isQuite(const std::vector<uint8_t>* pcm) {
  if (!pcm) return 0;
  const int32_t level = levelOf(*pcm);
  if (auto d = delegate.lock()) d->getAudioDecibelValue(level);
  WLSpeechViewShow::sharedWLSpeechViewShow().changeVolumeLevel(level);
  return level;
}

void WLAudioObjectManager::endAudioLevelCheck() {
  if (auto d = delegate.lock()) d->hideMicrophoneLevel();
}

std::string WLAudioObjectManager::getAudioDurationWithFilePath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> h(kHeaderBytes);
  if (!in.read(reinterpret_cast<char*>(h.data()), h.size())) return "0";
  auto le32 = [&](size_t o) { return h[o] | (h[o + 1] << 8) | (h[o + 2] << 16) | (uint32_t(h[o + 3]) << 24); };
  const uint32_t byteRate = le32(28);
  if (byteRate == 0) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.f", static_cast<double>(le32(40)) / byteRate);
  return text;
}

std::string WLAudioObjectManager::createTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return createTime_;
}
std::string WLAudioObjectManager::fileName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileName_;
}
std::string WLAudioObjectManager::filePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filePath_;
}

void WLAudioObjectManager::resetForTesting() {
  finishPendingWrites();
  std::lock_guard<std::mutex> lock(mutex_);
  completion_.reset();
  unflushed_.clear();
  fileHandler_.reset();
  createTime_.clear();
  fileName_.clear();
  filePath_.clear();
  pcmBytes_ = 0;
  droppedAfterEnd_ = false;
  delegate.reset();
}

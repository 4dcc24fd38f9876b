#include "voice/WLAudioObjectManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <deque>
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

// One recording's file: blocks appended in order by whoever runs the writer (the
// global queue, or a new recording of the same file), then the completion.
struct WLAudioObjectManager::Writer {
  std::mutex mutex;  // guards everything below
  std::condition_variable cv;
  std::string path;
  std::unique_ptr<WLFileHandle> handle;
  std::deque<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> spare;  // a written block, emptied, for the next one
  uint64_t pcmBytes = 0;     // given to the writer
  uint64_t failedBytes = 0;  // not written
  bool scheduled = false;
  bool running = false;
  bool ended = false;
  bool completed = false;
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
  std::lock_guard<std::mutex> lock(mutex_);
  writer_.reset();
  unflushed_.clear();
  createTime_ = stamp;
  fileName_ = stamp + ".wav";
  filePath_ = path.value_or("");
  pcmBytes_ = 0;
  droppedAfterEnd_ = false;
  full_ = false;
  // A file of the same name (a voice input in the same second) is replaced.
  auto handle = path ? files.createFileHandleWithPath(*path, false) : nullptr;
  // Placeholder header, completed at the end.
  if (handle && !handle->writeData(wavHeader(0))) WL_LOG("录音文件写入失败");
  if (handle) {
    writer_ = std::make_shared<Writer>();
    writer_->path = *path;
    writer_->handle = std::move(handle);
    lastWriter_ = writer_;
  }
  WL_LOG("====文件路径%s", filePath_.c_str());
}

void WLAudioObjectManager::writePcmData(std::span<const uint8_t> pcm) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!writer_) {
    // Before the first recording, or after the file was completed: the header
    // already counts what the file holds.
    if (!filePath_.empty() && !droppedAfterEnd_) {
      droppedAfterEnd_ = true;
      WL_LOG("录音已结束，忽略后续音频");
    }
    return;
  }
  if (pcm.empty()) return;
  if (pcmBytes_ + pcm.size() > maxPcmBytes_) {
    if (!full_) WL_LOG("录音文件已达上限，不再写入");
    full_ = true;
    pcm = pcm.first(static_cast<size_t>(maxPcmBytes_ - pcmBytes_));
    if (pcm.empty()) return;
  }
  unflushed_.insert(unflushed_.end(), pcm.begin(), pcm.end());
  pcmBytes_ += pcm.size();
  if (unflushed_.size() < kFlushBytes) return;
  std::vector<uint8_t> block;
  block.swap(unflushed_);
  unflushed_ = enqueue(writer_, std::move(block), false);
  unflushed_.reserve(kFlushBytes + 4096);
}

std::vector<uint8_t> WLAudioObjectManager::enqueue(const std::shared_ptr<Writer>& w, std::vector<uint8_t> block,
                                                   bool last) {
  std::lock_guard<std::mutex> lock(w->mutex);
  w->pcmBytes += block.size();
  if (!block.empty()) w->blocks.push_back(std::move(block));
  if (last) w->ended = true;
  std::vector<uint8_t> spare = std::move(w->spare);
  w->spare.clear();
  if (w->scheduled) return spare;  // the running writer takes it
  w->scheduled = true;
  platform::GlobalQueue::post([w] { runWriter(w); });
  return spare;
}

void WLAudioObjectManager::runWriter(const std::shared_ptr<Writer>& w) {
  std::unique_lock<std::mutex> lock(w->mutex);
  if (w->running) return;
  w->running = true;
  for (;;) {
    if (!w->blocks.empty()) {
      auto block = std::move(w->blocks.front());
      w->blocks.pop_front();
      lock.unlock();
      const bool ok = w->handle->writeData(block);
      if (!ok) WL_LOG("录音文件写入失败");
      lock.lock();
      if (!ok) w->failedBytes += block.size();
      if (!w->ended && w->spare.capacity() == 0) {
        block.clear();
        w->spare = std::move(block);
      }
      continue;
    }
    if (w->ended && !w->completed) {
      lock.unlock();
      complete(*w);
      lock.lock();
      w->completed = true;
      continue;
    }
    break;
  }
  w->running = false;
  w->scheduled = false;
  w->cv.notify_all();
}

void WLAudioObjectManager::complete(Writer& w) {
  // The header goes through the writer's own descriptor, so it lands in this
  // recording's file even when a new one of the same name has replaced it.
  const uint64_t n = std::min<uint64_t>(w.pcmBytes - w.failedBytes, UINT32_MAX - 36);
  const auto header = wavHeader(static_cast<uint32_t>(n), 1);
  const int fd = w.handle->fileDescriptor();
  const int flags = ::fcntl(fd, F_GETFL);
  bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_APPEND) == 0 &&
            ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
  ok = ::fsync(fd) == 0 && ok;
  w.handle.reset();
  if (ok) WL_LOG("--- 为pcm文件写入wav头 ---");
  else WL_LOG("录音文件写入失败");
}

void WLAudioObjectManager::await(const std::shared_ptr<Writer>& w) {
  runWriter(w);  // here, when no thread is at it (tests run the global queue on main)
  std::unique_lock<std::mutex> lock(w->mutex);
  w->cv.wait(lock, [&] { return w->ended ? w->completed : w->blocks.empty() && !w->running; });
}

void WLAudioObjectManager::endRecord() {
  std::shared_ptr<Writer> writer;
  std::vector<uint8_t> tail;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    WL_LOG("****** 音频文件写入完成 ****** %s", filePath_.c_str());
    std::error_code ec;
    writer = std::move(writer_);
    tail.swap(unflushed_);
    if (filePath_.empty() || !writer || !fs::exists(filePath_, ec)) {
      WL_LOG("录音存储文件不存在");
      writer.reset();
    }
  }
  if (writer) enqueue(writer, std::move(tail), true);
}

void WLAudioObjectManager::finishPendingWrites() {
  std::shared_ptr<Writer> last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last = lastWriter_;
  }
  if (last) await(last);
}

int32_t WLAudioObjectManager::levelOf(std::span<const uint8_t> pcm) {
  // Whole samples, little-endian; each square fits 31 bits.
  const size_t samples = pcm.size() / 2;
  int64_t sum = 0;
  for (size_t i = 0; i < samples; ++i) {
    int16_t s;
    if constexpr (std::endian::native == std::endian::little) std::memcpy(&s, pcm.data() + 2 * i, 2);
    else s = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
    sum += static_cast<int32_t>(s) * s;
  }
  if (sum <= 0 || pcm.empty()) return INT32_MIN;
  const double level = 10.0 * std::log10(static_cast<double>(sum) / static_cast<double>(pcm.size()));
  return static_cast<int32_t>(std::trunc(level));
}

int32_t WLAudioObjectManager::isQuite(const std::vector<uint8_t>* pcm) { return pcm ? isQuite(std::span(*pcm)) : 0; }

int32_t WLAudioObjectManager::isQuite(std::span<const uint8_t> pcm) {
  const int32_t level = levelOf(pcm);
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
  lastWriter_.reset();
  unflushed_.clear();
  writer_.reset();
  createTime_.clear();
  fileName_.clear();
  filePath_.clear();
  pcmBytes_ = 0;
  droppedAfterEnd_ = false;
  full_ = false;
  maxPcmBytes_ = kMaxPcmBytes;
  delegate.reset();
}

void WLAudioObjectManager::setMaxPcmBytesForTesting(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxPcmBytes_ = bytes;
}

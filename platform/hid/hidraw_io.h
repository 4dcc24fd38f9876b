// The two pieces of the hidapi backend that do not need a hidraw node: the bytes an
// output report goes out as, and the reader thread of an open device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace platform {

// hidraw takes the report number as the first byte of every write. An unnumbered
// report (0) gets a 0 in front. A numbered report whose bytes already begin with its
// number goes out as it is. Any other report (a frame of another kind, such as one
// beginning 0xB5, sent under report 0x0A) gets its number in front, and keeps the
// report's length by giving up one byte of trailing zero padding when it has one.
std::vector<uint8_t> hidrawOutputReport(uint8_t reportId, std::span<const uint8_t> bytes);

// One thread reading reports from an open device. `read` is a read with a time-out
// in milliseconds (answering the length, 0 on time-out, < 0 when the node is gone);
// `deliver` gets each report on the reader thread. stop() returns only once the
// thread has left `read` for good, so the handle can be closed after it.
class HidReportReader {
 public:
  using Read = std::function<int(uint8_t* buffer, size_t size, int timeoutMs)>;
  using Deliver = std::function<void(std::vector<uint8_t> report)>;
  static constexpr int kReadTimeoutMs = 100;

  HidReportReader() = default;
  ~HidReportReader() { stop(); }
  HidReportReader(const HidReportReader&) = delete;
  HidReportReader& operator=(const HidReportReader&) = delete;

  // Starts the thread; a running reader is stopped first.
  void start(Read read, Deliver deliver, size_t bufferSize);
  // Never called from the reader thread itself (deliver posts elsewhere).
  void stop();
  bool running() const { return state_.load() == State::running; }

 private:
  enum class State { stopped, running, stopping };
  std::atomic<State> state_{State::stopped};  // changed by the owner only
  std::thread thread_;
};

}  // namespace platform

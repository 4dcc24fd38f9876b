// The pieces of the hidapi backend that do not need a hidraw node: which enumerated
// nodes it takes, the bytes an output report goes out as, and the reader thread of
// an open device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/wake_event.h"

namespace platform {

// One record of hidapi's enumeration, in the backend's terms.
enum class HidBus { Unknown, Usb, Bluetooth, I2c, Spi };
struct HidNodeRecord {
  HidBus bus = HidBus::Unknown;
  std::string path;  // empty when hidapi gave none
  uint16_t usagePage = 0;
  uint16_t usage = 0;
};

// The nodes the backend takes, by key ("<path>#<usage page>:<usage>") to their index
// in `records`: USB nodes with a path only, so a Bluetooth HID node of the same mouse
// is not taken for the receiver. A key listed twice keeps its last record.
std::map<std::string, size_t> hidUsbNodes(std::span<const HidNodeRecord> records);

// hidraw takes the report number as the first byte of every write. An unnumbered
// report (0) gets a 0 in front. A numbered report whose bytes already begin with its
// number goes out as it is. Any other report (a frame of another kind, such as one
// beginning 0xB5, sent under report 0x0A) gets its number in front, and keeps the
// report's length by giving up one byte of trailing zero padding when it has one.
std::vector<uint8_t> hidrawOutputReport(uint8_t reportId, std::span<const uint8_t> bytes);

// One thread reading reports from an open node's descriptor (one report per read, as
// hidraw gives them); `deliver` gets each report on the reader thread. The thread
// sleeps until a report comes, the node goes (an error or hang-up ends it) or stop()
// wakes it; stop() returns only once the thread has left the descriptor for good, so
// it can be closed after it.
class HidReportReader {
 public:
  using Deliver = std::function<void(std::vector<uint8_t> report)>;

  HidReportReader() = default;
  ~HidReportReader() { stop(); }
  HidReportReader(const HidReportReader&) = delete;
  HidReportReader& operator=(const HidReportReader&) = delete;

  // Starts the thread; a running reader is stopped first.
  void start(int fd, Deliver deliver, size_t bufferSize);
  // Never called from the reader thread itself (deliver posts elsewhere).
  void stop();
  bool running() const { return state_.load() == State::running; }

 private:
  enum class State { stopped, running, stopping };
  std::atomic<State> state_{State::stopped};  // changed by the owner only
  std::thread thread_;
  WakeEvent wake_;
};

}  // namespace platform

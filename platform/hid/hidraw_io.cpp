#include "platform/hid/hidraw_io.h"

namespace platform {

std::map<std::string, size_t> hidUsbNodes(std::span<const HidNodeRecord> records) {
  std::map<std::string, size_t> nodes;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (r.bus != HidBus::Usb || r.path.empty()) continue;
    nodes[r.path + "#" + std::to_string(r.usagePage) + ":" + std::to_string(r.usage)] = i;
  }
  return nodes;
}

std::vector<uint8_t> hidrawOutputReport(uint8_t reportId, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() + 1);
  if (reportId != 0 && !bytes.empty() && bytes[0] == reportId) {
    out.assign(bytes.begin(), bytes.end());
    return out;
  }
  out.push_back(reportId);
  size_t n = bytes.size();
  if (reportId != 0 && n > 1 && bytes[n - 1] == 0) --n;
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

void HidReportReader::start(Read read, Deliver deliver, size_t bufferSize) {
  stop();
  state_ = State::running;
  thread_ = std::thread([this, read = std::move(read), deliver = std::move(deliver), bufferSize] {
    std::vector<uint8_t> buffer(bufferSize);
    while (state_.load() == State::running) {
      int n = read(buffer.data(), buffer.size(), kReadTimeoutMs);
      if (n < 0) break;  // node gone; the next enumeration reports the removal
      if (n == 0) continue;
      deliver(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
    }
  });
}

void HidReportReader::stop() {
  if (!thread_.joinable()) return;
  if (state_.load() == State::running) state_ = State::stopping;
  thread_.join();
  state_ = State::stopped;
}

}  // namespace platform

#include "platform/hid/hidraw_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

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

void HidReportReader::start(int fd, Deliver deliver, size_t bufferSize) {
  stop();
  state_ = State::running;
  thread_ = std::thread([this, fd, deliver = std::move(deliver), bufferSize] {
    std::vector<uint8_t> buffer(bufferSize);
    // Without a wake event, stop() is seen within a tenth of a second.
    const int timeout = wake_.valid() ? -1 : 100;
    while (state_.load() == State::running) {
      pollfd p[2] = {{fd, POLLIN, 0}, wake_.pollEntry()};
      const int ready = ::poll(p, 2, timeout);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0 || (p[1].revents & POLLIN)) continue;
      if (p[0].revents & POLLIN) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
          deliver(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      }
      break;  // node gone (error, hang-up, end of file); the enumeration reports the removal
    }
  });
}

void HidReportReader::stop() {
  if (!thread_.joinable()) return;
  if (state_.load() == State::running) state_ = State::stopping;
  wake_.signal();
  thread_.join();
  wake_.clear();
  state_ = State::stopped;
}

}  // namespace platform

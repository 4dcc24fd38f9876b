// Which enumerated nodes the hidapi backend takes, what it writes to hidraw for each
// frame kind, and its reader thread's stop, which must be over before the handle is
// closed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>


#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <thread>

#include "platform/hid/hidraw_io.h"

using platform::HidBus;
using platform::HidNodeRecord;
using platform::HidReportReader;
using platform::hidUsbNodes;
using platform::hidrawOutputReport;
using Bytes = std::vector<uint8_t>;

TEST(HidapiEnumeration, OnlyUsbNodesWithAPathAreTaken) {
  struct Case {
    const char* name;
    std::vector<HidNodeRecord> records;
    std::map<std::string, size_t> taken;  // key to index of the record
  };
  const HidNodeRecord usbVendor{HidBus::Usb, "/dev/hidraw3", 0xFF00, 0x01};
  const Case cases[] = {
      {"a USB receiver's vendor node", {usbVendor}, {{"/dev/hidraw3#65280:1", 0}}},
      // the same mouse paired over Bluetooth shows the same usages on another node
      {"Bluetooth node of the same mouse", {{HidBus::Bluetooth, "/dev/hidraw5", 0xFF00, 0x01}}, {}},
      {"I2C, SPI and unknown buses",
       {{HidBus::I2c, "/dev/hidraw6", 0xFF00, 0x01}, {HidBus::Spi, "/dev/hidraw7", 0xFF00, 0x01},
        {HidBus::Unknown, "/dev/hidraw8", 0xFF00, 0x01}},
       {}},
      {"USB record without a path", {{HidBus::Usb, "", 0xFF00, 0x01}}, {}},
      {"one node, two usages: both",
       {usbVendor, {HidBus::Usb, "/dev/hidraw3", 0x0001, 0x02}},
       {{"/dev/hidraw3#65280:1", 0}, {"/dev/hidraw3#1:2", 1}}},
      {"Bluetooth between USB nodes",
       {usbVendor, {HidBus::Bluetooth, "/dev/hidraw5", 0xFF00, 0x01}, {HidBus::Usb, "/dev/hidraw4", 0xFF00, 0x01}},
       {{"/dev/hidraw3#65280:1", 0}, {"/dev/hidraw4#65280:1", 2}}},
      {"a key listed twice keeps the last", {usbVendor, usbVendor}, {{"/dev/hidraw3#65280:1", 1}}},
      {"nothing enumerated", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hidUsbNodes(c.records), c.taken);
  }
}

TEST(HidrawOutput, TheReportNumberLeadsEveryFrameKind) {
  struct Case {
    const char* name;
    uint8_t reportId;
    Bytes frame;
    Bytes wire;
  };
  const Case cases[] = {
      // report 0x0A, its frames begin with the number: as they are
      {"command frame", 0x0A, {0x0A, 0x04, 0xA0, 0, 0, 0, 0, 0}, {0x0A, 0x04, 0xA0, 0, 0, 0, 0, 0}},
      // the Vintaro device-information request under report 0x0A: the number in front,
      // one byte of its zero padding given up so the report keeps its 8 bytes
      {"Vintaro information request", 0x0A, {0xB5, 0x2D, 0, 0, 0, 0, 0, 0}, {0x0A, 0xB5, 0x2D, 0, 0, 0, 0, 0}},
      // LED and random-number frames are of kind 0x0F, also under report 0x0A
      {"frame of kind 0x0F", 0x0A, {0x0F, 0x04, 0xA4, 0x01, 0, 0, 0, 0}, {0x0A, 0x0F, 0x04, 0xA4, 0x01, 0, 0, 0}},
      // no padding to give up: nothing of the frame is lost
      {"full frame of another kind", 0x0A, {0xB5, 1, 2, 3, 4, 5, 6, 7}, {0x0A, 0xB5, 1, 2, 3, 4, 5, 6, 7}},
      // the firmware interface's unnumbered reports: a 0 in front
      {"firmware start report", 0x00, {0x0A, 0x00, 0x01, 0x02, 0}, {0x00, 0x0A, 0x00, 0x01, 0x02, 0}},
      {"empty unnumbered", 0x00, {}, {0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hidrawOutputReport(c.reportId, c.frame), c.wire);
  }
}

namespace {

// A connected pair of descriptors that keeps message boundaries, as a hidraw node
// gives one report per read.
struct NodePair {
  int node = -1, device = -1;
  NodePair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0) {
      node = fds[0];
      device = fds[1];
    }
  }
  ~NodePair() {
    if (node >= 0) ::close(node);
    if (device >= 0) ::close(device);
  }
  void send(const Bytes& report) const { ASSERT_EQ(::write(device, report.data(), report.size()), ssize_t(report.size())); }
};

bool eventually(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

TEST(HidrawReader, ReportsArriveWholeAndInOrderAndStopEndsTheWait) {
  NodePair pair;
  ASSERT_GE(pair.node, 0);
  std::mutex m;
  std::vector<Bytes> got;
  HidReportReader reader;
  reader.start(pair.node,
               [&](Bytes report) {
                 std::lock_guard lock(m);
                 got.push_back(std::move(report));
               },
               65);
  const std::vector<Bytes> sent = {{0x0A, 0x04, 0xA0}, {0x0A}, Bytes(65, 0x5A)};
  for (const auto& r : sent) pair.send(r);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return got.size() == sent.size();
  }));
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(reader.running());
  // Nothing more comes: stop() wakes the sleeping thread and returns once it is over,
  // so the descriptor can be closed.
  reader.stop();
  EXPECT_FALSE(reader.running());
  pair.send({0x0A, 0x01});
  std::this_thread::yield();
  std::lock_guard lock(m);
  EXPECT_EQ(got.size(), sent.size());
}

TEST(HidrawReader, AGoneNodeEndsTheThreadAndStopStillJoins) {
  NodePair pair;
  ASSERT_GE(pair.node, 0);
  HidReportReader reader;
  std::atomic<int> delivered{0};
  reader.start(pair.node, [&](Bytes) { ++delivered; }, 65);
  pair.send({0x0A});
  ASSERT_TRUE(eventually([&] { return delivered.load() == 1; }));
  ::close(pair.device);  // the node goes: a hang-up
  pair.device = -1;
  reader.stop();
  EXPECT_FALSE(reader.running());
  // A reader started again on the same object works.
  NodePair second;
  reader.start(second.node, [&](Bytes) { ++delivered; }, 65);
  second.send({0x0B});
  ASSERT_TRUE(eventually([&] { return delivered.load() == 2; }));
  reader.stop();
}

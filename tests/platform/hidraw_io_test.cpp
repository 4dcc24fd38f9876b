// Which enumerated nodes the hidapi backend takes, what it writes to hidraw for each
// frame kind, and its reader thread's stop, which must be over before the handle is
// closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(HidrawReader, StopWaitsUntilTheReadIsOverForGood) {
  std::atomic<int> inRead{0};
  std::atomic<int> delivered{0};
  // Held by the read function only: it goes when the reading thread's work is over.
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> readFunction = held;
  HidReportReader reader;
  reader.start(
      [&, held = std::move(held)](uint8_t* buffer, size_t, int timeoutMs) {
        ++inRead;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
        buffer[0] = 0x0A;
        --inRead;
        return 1;
      },
      [&](Bytes report) {
        EXPECT_EQ(report, Bytes{0x0A});
        ++delivered;
      },
      65);
  while (delivered.load() < 2) std::this_thread::yield();
  EXPECT_TRUE(reader.running());
  reader.stop();
  // The handle could be closed now: no read runs, and none starts later.
  EXPECT_EQ(inRead.load(), 0);
  EXPECT_TRUE(readFunction.expired());  // the thread is over: no read can start
  EXPECT_FALSE(reader.running());
}

TEST(HidrawReader, AGoneNodeEndsTheThreadAndStopStillJoins) {
  HidReportReader reader;
  std::atomic<bool> ended{false};
  reader.start(
      [&](uint8_t*, size_t, int) {
        ended = true;
        return -1;
      },
      [](Bytes) { ADD_FAILURE() << "nothing to deliver"; }, 65);
  while (!ended.load()) std::this_thread::yield();
  reader.stop();
  EXPECT_FALSE(reader.running());
}

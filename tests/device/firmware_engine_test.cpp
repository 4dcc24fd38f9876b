// The firmware update engine against the simulated firmware target: the byte
// conversation over either link, and every fault of the plan ending in a reported
// failure with no erase outside the image.
#include <gtest/gtest.h>

#include "device/KESBinFileCheck.h"
#include "device/KESConvert.h"
#include "device/OTAManagerTest.h"
#include "tests/device/firmware_test_rig.h"
#include "tests/support/resets/device.h"

using firmwaretest::Bytes;
using firmwaretest::makeImage;
using firmwaretest::RecordingDelegate;
using firmwaretest::runFirstStep;
using firmwaretest::SimLink;
using simfirmware::FaultPlan;
using simfirmware::SimFirmwareTarget;

namespace {

Bytes hex(const char* text) { return KESConvert::noPrexHexStrToData(text); }

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class FirmwareEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::device);
    delegate = std::make_shared<RecordingDelegate>();
  }
  void TearDown() override { engine().resetForTesting(); }

  static OTAManagerTest& engine() { return OTAManagerTest::sharedManager(); }

  // Runs one whole update of `image` against `target` over the chosen link.
  std::shared_ptr<SimLink> run(SimFirmwareTarget& target, const Bytes& image, bool usb) {
    auto link = std::make_shared<SimLink>(target, usb);
    engine().setDelegate(delegate);
    engine().setBinData(image);
    engine().setUpdateEndedHandler([this] { ++routesRemoved; });
    const size_t before = target.commandCount();
    bool started = false;
    if (usb) {
      engine().setUsbTransport(link);
      started = engine().startUpdateOTA(1);
    } else {
      started = engine().startUpdateOTA(link);
    }
    EXPECT_TRUE(started);
    runFirstStep(target, before);
    return link;
  }

  // No erase outside the sectors the image needs.
  static void expectErasesWithinImage(const SimFirmwareTarget& target, size_t length) {
    const uint64_t base = target.baseAddress();
    const uint64_t end = base + (length + 4095) / 4096 * 4096;
    for (uint32_t a : target.erases()) {
      EXPECT_GE(a, base);
      EXPECT_LT(a, end);
    }
  }

  std::shared_ptr<RecordingDelegate> delegate;
  int routesRemoved = 0;
};

TEST_F(FirmwareEngineTest, BluetoothConversationOf5000Bytes) {
  SimFirmwareTarget target;  // base 65536
  const Bytes image = makeImage(5000);
  run(target, image, /*usb=*/false);

  const auto& f = target.frames();
  ASSERT_EQ(f.size(), 1u + 2 + 91 + 1);
  EXPECT_EQ(f[0], hex("01 00 04 00 00 00 00 00 00"));  // base-address query
  EXPECT_EQ(f[1], hex("03 04 00 00 00 01 00"));        // erase 65536
  EXPECT_EQ(f[2], hex("03 04 00 00 10 01 00"));        // erase 69632
  for (size_t k = 0; k < 91; ++k) {
    SCOPED_TRACE(k);
    const Bytes& d = f[3 + k];
    Bytes head = hex("05 3d 00");
    const Bytes addr = le32(65536 + 55 * k);
    head.insert(head.end(), addr.begin(), addr.end());
    head.push_back(0x37);
    head.push_back(0x00);  // the chunk length field stays 55 on the shorter last chunk
    ASSERT_GE(d.size(), 9u);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 9), head);
    EXPECT_EQ(d.size(), k < 90 ? 64u : 9u + 50u);
    EXPECT_TRUE(std::equal(d.begin() + 9, d.end(), image.begin() + static_cast<long>(55 * k)));
  }
  Bytes reboot = hex("09 08 00 88 13 00 00");
  const Bytes sum = le32(static_cast<uint32_t>(KESBinFileCheck::crc32ForBinFile(image)));
  reboot.insert(reboot.end(), sum.begin(), sum.end());
  EXPECT_EQ(f.back(), reboot);

  // progress 55k / 5000 x 100 for k = 1..90, then 100 twice, then completion
  ASSERT_EQ(delegate->progress_.size(), 92u);
  for (size_t k = 1; k <= 90; ++k)
    EXPECT_FLOAT_EQ(delegate->progress_[k - 1], static_cast<float>(55 * k) / 5000.0f * 100.0f);
  EXPECT_EQ(delegate->progress_[90], 100.0f);
  EXPECT_EQ(delegate->progress_[91], 100.0f);
  EXPECT_EQ(delegate->events.front(), "start");
  EXPECT_EQ(delegate->events.back(), "complete");
  EXPECT_EQ(engine().otaStatus(), OTAManagerTest::kStatusDone);
  EXPECT_EQ(routesRemoved, 1);

  EXPECT_TRUE(target.violations().empty()) << target.violations().front();
  EXPECT_TRUE(target.imageAccepted());
  EXPECT_EQ(target.flashed(image.size()), image);
  EXPECT_EQ(SimFirmwareTarget::checksum(image), static_cast<uint32_t>(KESBinFileCheck::crc32ForBinFile(image)));
}

TEST_F(FirmwareEngineTest, UsbReportsArePaddedTo64) {
  SimFirmwareTarget target;
  const Bytes image = makeImage(4097);
  run(target, image, /*usb=*/true);
  Bytes query = hex("01 00 04");
  query.resize(64, 0);
  EXPECT_EQ(target.frames().front(), query);
  for (const auto& frame : target.frames()) EXPECT_EQ(frame.size(), 64u);
  EXPECT_EQ(target.erases().size(), 2u);
  EXPECT_TRUE(target.violations().empty());
  EXPECT_TRUE(target.imageAccepted());
  EXPECT_EQ(target.flashed(image.size()), image);
  EXPECT_EQ(engine().type(), 1);
  EXPECT_EQ(delegate->events.back(), "complete");
}

TEST_F(FirmwareEngineTest, EraseAndChunkCounts) {
  struct Case {
    size_t length;
    size_t erases;
    size_t chunks;
  };
  for (const Case c : {Case{4096, 1, 75}, Case{4097, 2, 75}, Case{330, 1, 6}, Case{8192 + 55, 3, 150}}) {
    SCOPED_TRACE(c.length);
    SetUp();
    SimFirmwareTarget target;
    run(target, makeImage(c.length, static_cast<uint32_t>(c.length)), false);
    EXPECT_EQ(target.erases().size(), c.erases);
    EXPECT_EQ(target.writes().size(), c.chunks);
    EXPECT_TRUE(target.imageAccepted());
    expectErasesWithinImage(target, c.length);
  }
}

TEST_F(FirmwareEngineTest, ProgressOfSixChunks) {
  SimFirmwareTarget target;
  run(target, makeImage(330), false);
  const std::vector<float> want = {55.f / 330 * 100, 110.f / 330 * 100, 165.f / 330 * 100, 220.f / 330 * 100,
                                   275.f / 330 * 100, 100, 100};
  ASSERT_EQ(delegate->progress_.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(delegate->progress_[i], want[i]);
}

TEST_F(FirmwareEngineTest, HighBaseAddress) {
  SimFirmwareTarget target({0x08008000, 64 * 1024});
  run(target, makeImage(1000), false);
  EXPECT_EQ(target.frames()[1], hex("03 04 00 00 80 00 08"));
  EXPECT_EQ(Bytes(target.frames()[2].begin(), target.frames()[2].begin() + 9), hex("05 3d 00 00 80 00 08 37 00"));
  EXPECT_TRUE(target.imageAccepted());
  EXPECT_EQ(engine().otaTrunk().base_addr, 0x08008000u);
}

// Every fault ends in one reported failure, nothing after it is sent, no erase
// falls outside the image, the routes are removed and the target saw nothing it
// refused.
TEST_F(FirmwareEngineTest, FaultPlan) {
  using K = FaultPlan::Kind;
  struct Case {
    const char* name;
    K kind;
    size_t at;  // 1 query, 2-3 erases, 4-94 data, 95 reboot (5000 bytes)
    int64_t code;
    bool usb;
  };
  const Case kCases[] = {
      {"short base-address answer", K::ShortAnswer, 1, OTAManagerTest::kCodeResponseMalformed, false},
      {"short base-address answer, USB", K::ShortAnswer, 1, OTAManagerTest::kCodeResponseMalformed, true},
      {"unaligned base address", K::MalformedAnswer, 1, OTAManagerTest::kCodeResponseMalformed, false},
      {"zero base address", K::ZeroBaseAddress, 1, OTAManagerTest::kCodeResponseMalformed, false},
      {"failure answer to the query", K::FailureCode, 1, OTAManagerTest::kCodeResponseFailed, false},
      {"failure answer to an erase", K::FailureCode, 2, OTAManagerTest::kCodeResponseFailed, false},
      {"short answer to an erase", K::ShortAnswer, 3, OTAManagerTest::kCodeResponseMalformed, false},
      {"short failure answer to data", K::ShortFailure, 40, OTAManagerTest::kCodeResponseFailed, false},
      {"empty answer to data", K::MalformedAnswer, 41, OTAManagerTest::kCodeResponseMalformed, false},
      {"failure answer to data, USB", K::FailureCode, 50, OTAManagerTest::kCodeResponseFailed, true},
      {"failure answer to the reboot", K::FailureCode, 95, OTAManagerTest::kCodeResponseFailed, false},
      {"short answer to the reboot", K::ShortAnswer, 95, OTAManagerTest::kCodeResponseMalformed, false},
      {"no answer to an erase", K::NoAnswer, 2, OTAManagerTest::kCodeTimedOut, false},
      {"no answer to data, USB", K::NoAnswer, 60, OTAManagerTest::kCodeTimedOut, true},
      {"no answer to the reboot", K::NoAnswer, 95, OTAManagerTest::kCodeTimedOut, false},
      {"disconnect while erasing", K::Disconnect, 3, OTAManagerTest::kCodeTimedOut, false},
      {"disconnect while writing, USB", K::Disconnect, 20, OTAManagerTest::kCodeTimedOut, true},
  };
  const Bytes image = makeImage(5000);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    routesRemoved = 0;
    SimFirmwareTarget target;
    target.setFaultPlan(FaultPlan().add(c.kind, c.at));
    run(target, image, c.usb);
    if (c.code == OTAManagerTest::kCodeTimedOut) {
      testenv::advance(OTAManagerTest::kAnswerTimeout - 0.5);
      EXPECT_FALSE(delegate->ended());  // an erase may take its time
      testenv::advance(1.0);
    }
    ASSERT_TRUE(delegate->ended());
    EXPECT_EQ(delegate->events.back(), "failure");
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code, c.code);
    EXPECT_EQ(engine().otaStatus(), OTAManagerTest::kStatusFailed);
    EXPECT_EQ(target.commandCount(), c.at);  // nothing after the fault
    if (c.at < 95) { EXPECT_FALSE(target.imageAccepted()); }  // a lost reboot answer is still a failure
    EXPECT_TRUE(target.violations().empty());
    expectErasesWithinImage(target, image.size());
    EXPECT_EQ(routesRemoved, 1);
    testenv::advance(60);  // no late time-out or second report
    EXPECT_EQ(delegate->errors.size(), 1u);
  }
}

TEST_F(FirmwareEngineTest, ErrorCarriesCodeAndMessage) {
  const platform::Error e = OTAManagerTest::errorWithCode(10011, "response data code failed");
  EXPECT_EQ(e.domain, "response data code failed");
  EXPECT_EQ(e.code, 10011);
  EXPECT_EQ(e.message, "Code: 10011, response data code failed");
}

TEST_F(FirmwareEngineTest, StrayAnswersAreIgnored) {
  SimFirmwareTarget target;
  auto link = std::make_shared<SimLink>(target, false);
  engine().setDelegate(delegate);
  engine().setBinData(makeImage(5000));
  // before any start, and in state 0 before the query went out
  engine()._handleCharacteristicResponseData(hex("00 00 00 00 00 00 01 00"));
  EXPECT_EQ(engine().otaStatus(), OTAManagerTest::kStatusStarted);
  ASSERT_TRUE(engine().startUpdateOTA(link));
  engine()._handleCharacteristicResponseData(hex("00 00 00 00 00 00 01 00"));
  runFirstStep(target);
  EXPECT_EQ(delegate->events.back(), "complete");
  EXPECT_TRUE(target.imageAccepted());
  // after the end: ignored
  engine()._handleCharacteristicResponseData(hex("01 00 00 00 00 00 00 00"));
  testenv::runUntilIdle();
  EXPECT_EQ(engine().otaStatus(), OTAManagerTest::kStatusDone);
  EXPECT_EQ(delegate->events.back(), "complete");
}

TEST_F(FirmwareEngineTest, RefusesImagesThatCannotBeRight) {
  struct Case {
    const char* name;
    size_t length;
  };
  for (const Case c : {Case{"empty", 0}, Case{"header only", 256}, Case{"over 4 MiB", 4 * 1024 * 1024 + 1}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    SimFirmwareTarget target;
    auto link = std::make_shared<SimLink>(target, false);
    engine().setDelegate(delegate);
    engine().setBinData(Bytes(c.length, 0x11));
    EXPECT_FALSE(engine().startUpdateOTA(link));
    testenv::runUntilIdle();
    EXPECT_EQ(target.commandCount(), 0u);
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code, OTAManagerTest::kCodeInvalidImage);
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "start"), 0);
  }
}

TEST_F(FirmwareEngineTest, RefusesBaseAddressThatWouldWrapPastTheTop) {
  // 0xFFFFF000 + 4096 reaches 2^32: the next erase address would wrap to 0.
  SimFirmwareTarget target({0xFFFFF000u, 4096});
  run(target, makeImage(4096), false);
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].code, OTAManagerTest::kCodeResponseMalformed);
  EXPECT_TRUE(target.erases().empty());
}

TEST_F(FirmwareEngineTest, StartWhileRunningIsRefused) {
  SimFirmwareTarget target;
  target.setFaultPlan(FaultPlan().add(FaultPlan::Kind::NoAnswer, 10));
  auto link = run(target, makeImage(5000), false);
  EXPECT_EQ(engine().otaStatus(), OTAManagerTest::kStatusWriting);
  EXPECT_FALSE(engine().startUpdateOTA(link));
  engine().setBinData(Bytes(10, 0));  // the running update's image stays
  EXPECT_EQ(engine().binData().size(), 5000u);
  testenv::runUntilIdle();
  EXPECT_EQ(target.commandCount(), 10u);
  EXPECT_EQ(engine().otaStatus(), OTAManagerTest::kStatusWriting);
}

TEST_F(FirmwareEngineTest, SendFailureEndsTheUpdate) {
  SimFirmwareTarget target;
  auto link = std::make_shared<SimLink>(target, true);
  link->failWrites = true;
  engine().setDelegate(delegate);
  engine().setBinData(makeImage(5000));
  engine().setUsbTransport(link);
  ASSERT_TRUE(engine().startUpdateOTA(1));
  platform::RunLoop::main().runUntil([&] { return delegate->ended(); }, 5.0);
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].code, OTAManagerTest::kCodeSendFailed);
  // without a USB firmware interface at all the start is refused
  SetUp();
  engine().setDelegate(delegate);
  engine().setBinData(makeImage(5000));
  EXPECT_FALSE(engine().startUpdateOTA(1));
  testenv::runUntilIdle();
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].code, OTAManagerTest::kCodeSendFailed);
}

TEST_F(FirmwareEngineTest, Cancel) {
  engine().cancelOTAUpdate();  // state 0: nothing
  EXPECT_EQ(engine().otaStatus(), OTAManagerTest::kStatusStarted);

  SimFirmwareTarget target;
  target.setFaultPlan(FaultPlan().add(FaultPlan::Kind::NoAnswer, 10));
  run(target, makeImage(5000), false);
  ASSERT_EQ(engine().otaStatus(), OTAManagerTest::kStatusWriting);
  const size_t events = delegate->events.size();
  engine().cancelOTAUpdate();
  EXPECT_EQ(engine().otaStatus(), OTAManagerTest::kStatusCancelled);
  engine()._handleCharacteristicResponseData(hex("00 05 00 00 00 00 00 00"));
  testenv::advance(30);
  EXPECT_EQ(target.commandCount(), 10u);
  EXPECT_EQ(delegate->events.size(), events);  // no delegate call, no time-out
  EXPECT_EQ(routesRemoved, 1);
}

TEST_F(FirmwareEngineTest, BluetoothStartAfterUsbUpdateWritesToTheCharacteristic) {
  SimFirmwareTarget usbTarget;
  run(usbTarget, makeImage(1000), true);
  ASSERT_EQ(delegate->events.back(), "complete");
  SimFirmwareTarget bleTarget;
  const size_t usbFrames = usbTarget.commandCount();
  run(bleTarget, makeImage(1000, 2), false);
  EXPECT_EQ(engine().type(), 0);
  EXPECT_EQ(usbTarget.commandCount(), usbFrames);
  EXPECT_TRUE(bleTarget.imageAccepted());
  EXPECT_EQ(bleTarget.frames().front().size(), 9u);
}

TEST_F(FirmwareEngineTest, FirstStepRunsOnTheFirmwareThread) {
  SimFirmwareTarget target;
  run(target, makeImage(1000), false);
  EXPECT_TRUE(testenv::logContains(">>> handle rsp hexString = (null) in thread: com.tzq.ota.thread!!!"));
  EXPECT_TRUE(testenv::logContains("in thread: main!!!"));
  EXPECT_EQ(&engine().otaThread(), &engine().otaThread());
  EXPECT_EQ(engine().otaThread().name(), "com.tzq.ota.thread");
}

TEST(FirmwareImage, CheckBinValidate) {
  Bytes image(363, 0);
  EXPECT_FALSE(OTAManagerTest::checkBinValidate(image));
  image.resize(364, 0);
  EXPECT_FALSE(OTAManagerTest::checkBinValidate(image));
  image[359] = 0x51, image[360] = 0x52, image[361] = 0x52, image[362] = 0x51;
  EXPECT_TRUE(OTAManagerTest::checkBinValidate(image));
  EXPECT_FALSE(OTAManagerTest::checkBinValidate({}));
}

TEST(FirmwareImage, CommandBuilders) {
  EXPECT_EQ(OTAManagerTest::buildCMDHeaderDataWithOpcode("0x01", "0x0400"), hex("01 00 04"));
  EXPECT_EQ(OTAManagerTest::buildCMDHeaderDataWithOpcode("0x05", "0x003d"), hex("05 3d 00"));
  EXPECT_EQ(OTAManagerTest::buildCmdDataForErase(0x00011000), hex("03 04 00 00 10 01 00"));
  EXPECT_EQ(OTAManagerTest::littleEndianAddressText(65536), "00000100");
  EXPECT_EQ(OTAManagerTest::buildCmdUpdateData(hex("aa bb"), "00000100"), hex("05 3d 00 00 00 01 00 37 00 aa bb"));
  EXPECT_EQ(OTAManagerTest::buildRebootCmdData({}), hex("09 08 00 00 00 00 00 00 00 00 00"));
}

}  // namespace

// The older Bluetooth LE packet parser: audio to its own consumer with the
// last-packet flag, button codes, the mouse-information report, and packets too
// short for what they claim to be.
#include <gtest/gtest.h>

#include "device/DataExt.h"
#include "tests/device/device_fixture.h"

namespace {

class LegacyBleParserTest : public DeviceTest {
 protected:
  BluetoothManager& parser() { return BluetoothManager::sharedBluetoothManager(); }
  int32_t parse(const std::vector<uint8_t>& packet) { return parser().bleEventWithString(DataExt::hexText(packet), packet); }

  // Bluetooth LE audio packets (two 32-byte SBC frames each) as the mouse sends them.
  std::vector<std::vector<uint8_t>> audioPackets() {
    simmouse::SimulatedMouse mouse(simmouse::Profile::bleFff0());
    std::vector<std::vector<uint8_t>> packets;
    mouse.attach(simmouse::Link::ble, [&](std::vector<uint8_t> p) { packets.push_back(std::move(p)); }, [] {});
    testenv::advance(mouse.speak(simmouse::tone(440, 0.1)) + 0.1);
    return packets;
  }
  static std::vector<uint8_t> key(uint8_t code) { return {0x0b, 0x00, 0x00, 0x00, 0x00, code, 0x00, 0x00}; }
};

TEST_F(LegacyBleParserTest, AudioGoesOutWithTheLastPacketFlag) {
  auto packets = audioPackets();
  ASSERT_GE(packets.size(), 4u);
  ASSERT_EQ(DataExt::hexText(packets[0]).substr(0, 4), "9c31");
  PcmRecorder rec;
  parser().blePcmAudioCallBack(rec.callback());

  EXPECT_EQ(parse(key(0x21)), 21);  // start code
  // 40 bytes: one 32-byte frame and an 8-byte rest that makes no PCM
  std::vector<uint8_t> forty(packets[0].begin(), packets[0].begin() + 40);
  EXPECT_EQ(parse(forty), 0);
  ASSERT_EQ(rec.chunks.size(), 1u);
  EXPECT_EQ(rec.chunks[0].size(), 256u);  // 128 samples of one frame
  EXPECT_FALSE(rec.flags[0]);

  EXPECT_EQ(parse(key(0x22)), 22);  // stop code
  parse(packets[1]);
  ASSERT_EQ(rec.chunks.size(), 2u);
  EXPECT_TRUE(rec.flags[1]);
  EXPECT_TRUE(parser().notSend);
  parse(packets[2]);  // dropped until a start code
  EXPECT_EQ(rec.chunks.size(), 2u);
  parse(key(0x31));
  parse(packets[3]);
  ASSERT_EQ(rec.chunks.size(), 3u);
  EXPECT_FALSE(rec.flags[2]);
}

TEST_F(LegacyBleParserTest, PcmKeptUntilAConsumerComes) {
  auto packets = audioPackets();
  parse(packets[0]);
  parse(packets[1]);
  EXPECT_EQ(parser().noSendData.size(), 2u * 2 * 256);
  PcmRecorder rec;
  parser().blePcmAudioCallBack(rec.callback());
  parse(packets[2]);
  ASSERT_EQ(rec.chunks.size(), 2u);
  EXPECT_EQ(rec.chunks[0].size(), 2u * 2 * 256);  // the kept PCM first
  EXPECT_TRUE(parser().noSendData.empty());
}

TEST_F(LegacyBleParserTest, ButtonCodes) {
  struct Case {
    const char* name;
    uint8_t code;
    int32_t want;
    const char* log;
  };
  const Case kCases[] = {
      {"voice key down", 0x21, 21, nullptr}, {"AI key up", 0x24, 24, nullptr},
      {"record on", 0x31, 31, "录音开......"}, {"record off", 0x32, 32, "录音关......"},
      {"search key", 0x41, 41, "搜索键单击·····"}, {"no effect", 0x54, 54, nullptr},
      {"not in the table", 0x99, 0, "按键指令：99"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testenv::clearLog();
    EXPECT_EQ(parse(key(c.code)), c.want);
    if (c.log) { EXPECT_TRUE(testenv::logContains(c.log)); }
  }
  parse(key(0x22));
  EXPECT_TRUE(parser().theLastPcmPack);
  parse(key(0x21));
  EXPECT_FALSE(parser().theLastPcmPack);
}

TEST_F(LegacyBleParserTest, MouseInformationReport) {
  auto dpiHook = std::make_shared<RecordingDpi>();
  parser().legacyDpiPresets = dpiHook;
  // 0a, connected, -, battery 80, DPI 3, byte 5 0a (reads 0), LED on, sensor 0x25,
  // firmware 26, byte 9 0x10, serial 12 34 56 78 9a bc
  const auto report = hex("0a 01 00 50 03 0a 01 25 1a 10 12 34 56 78 9a bc");
  EXPECT_EQ(parse(report), 1);
  EXPECT_EQ(record()->power(), 80);
  EXPECT_EQ(record()->dpi(), 3);
  EXPECT_EQ(record()->led(), 1);
  EXPECT_EQ(record()->type(), 5);
  EXPECT_EQ(dpiHook->types, std::vector<int64_t>{5});
  EXPECT_EQ(record()->deviceNum(), 0x10 + (0x25 >> 4));  // old protocol: byte 9 high half + byte 7 >> 4
  EXPECT_EQ(record()->softwareVersion(), "26");
  EXPECT_EQ(record()->sn(), DataExt::getSN(std::span(report).subspan(10, 6)));
  EXPECT_EQ(refreshPosts(), 0);
  testenv::advance(1.0);
  EXPECT_EQ(refreshPosts(), 1);
  // a serial is held: ignored
  EXPECT_EQ(parse(report), 0);
}

TEST_F(LegacyBleParserTest, PacketsTooShortAreDropped) {
  EXPECT_EQ(parse(hex("0a 01 00 50 03")), 0);                      // under 6 bytes
  EXPECT_EQ(parse(hex("0a 01 00 50 03 00 01 25")), 0);             // a report that ends before byte 9
  EXPECT_EQ(record()->power(), WLMouseInfoItem().power());
  EXPECT_EQ(parse(hex("9c 31 00 00 00 00 00 00 00 00")), 0);       // audio under 32 bytes is no audio
  EXPECT_TRUE(parser().noSendData.empty());
  // a text that disagrees with the bytes is not trusted
  EXPECT_EQ(parser().bleEventWithString("0b00000000210000", hex("0a 01 00 50 03 00")), 0);
}

TEST_F(LegacyBleParserTest, TextToBytes) {
  EXPECT_EQ(BluetoothManager::stringToByte("0a 1B"), hex("0a 1b"));
  EXPECT_EQ(BluetoothManager::stringToByte("abc"), std::nullopt);
  EXPECT_EQ(BluetoothManager::stringToByte("0G"), std::nullopt);
  EXPECT_EQ(BluetoothManager::hajkdhaosd(hex("0a ff")), "0aff");
  EXPECT_FALSE(parser().isTamsor());
}

}  // namespace

#include "device/SBCUtil.h"
#include "device_fixture.h"

using simmouse::AudioForm;
using simmouse::Link;
using Bytes = std::vector<uint8_t>;

// Encoded frames of a tone, straight from a simulated mouse's encoder.
std::vector<Bytes> sbcFrames(size_t count, uint8_t header = 0x31) {
  simmouse::Profile p;
  p.sbcAllocationHeader = header;
  simmouse::SimulatedMouse m(p);
  m.speak(simmouse::tone(440, count * 128 / 16000.0 + 0.001));
  auto frames = m.encodedFrames();
  frames.resize(count);
  testenv::resetPlatform();  // the mouse was attached to nothing; drop its posts
  return frames;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class AudioDecoding : public DeviceTest {
 protected:
  size_t sorted(const Bytes& packet, bool ble) {
    PcmRecorder rec;
    cdm().pcmAudioCallBack(rec.callback());
    cdm().beginProcessingTheConnectionData(packet, ble);
    cdm().pcmAudioCallBack(nullptr);
    return rec.all().size() / 2;
  }
};

TEST_F(AudioDecoding, SbcFormsByLink) {
  auto f = sbcFrames(3);
  Bytes tail8(8, 0x11);
  Bytes tail31(31, 0x22);
  struct Case {
    const char* name;
    bool ble;
    Bytes packet;
    size_t samples;
  } cases[] = {
      {"Bluetooth LE, 64 bytes: two frames", true, concat({f[0], f[1]}), 256},
      {"Bluetooth LE, 40 bytes: one frame, tail ignored", true, concat({f[0], tail8}), 128},
      {"USB, 65 bytes 0a 9c: two frames from byte 1", false, concat({{0x0A}, f[0], f[1]}), 256},
      {"USB, 64 bytes: one frame, 31 bytes ignored", false, concat({{0x0A}, f[0], tail31}), 128},
      {"SNR allocation header 9c 33", true, concat({sbcFrames(1, 0x33)[0]}), 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sorted(c.packet, c.ble), c.samples);
  }
}

TEST_F(AudioDecoding, CorruptFrameLosesItsSliceOnBluetoothAndThePacketOnUsb) {
  auto f = sbcFrames(2);
  Bytes bad = f[1];
  bad[3] ^= 0xFF;  // the frame check byte
  EXPECT_EQ(sorted(concat({f[0], bad}), true), 128u);
  EXPECT_EQ(sorted(concat({{0x0A}, f[0], bad}), false), 0u);
  EXPECT_FALSE(SBCUtil::shareInstance().sbc2PCM({}).has_value());
  EXPECT_EQ(SBCUtil::shareInstance().sbc2PCM(Bytes(31, 0x9C))->size(), 0u);
}

TEST_F(AudioDecoding, BufferedUntilAConsumerRegisters) {
  auto f = sbcFrames(2);
  Bytes packet = concat({f[0], f[1]});
  for (int i = 0; i < 3; ++i) cdm().beginProcessingTheConnectionData(packet, true);
  EXPECT_EQ(cdm().noSendData().size(), 3u * 512);

  PcmRecorder rec;
  cdm().pcmAudioCallBack(rec.callback());
  cdm().beginProcessingTheConnectionData(packet, true);
  ASSERT_EQ(rec.chunks.size(), 2u);
  EXPECT_EQ(rec.chunks[0].size(), 3u * 512);
  EXPECT_EQ(rec.chunks[1].size(), 512u);
  EXPECT_TRUE(cdm().noSendData().empty());

  // A second registration replaces the first.
  PcmRecorder second;
  cdm().pcmAudioCallBack(second.callback());
  cdm().beginProcessingTheConnectionData(packet, true);
  EXPECT_EQ(rec.chunks.size(), 2u);
  EXPECT_EQ(second.chunks.size(), 1u);
}

TEST_F(AudioDecoding, StopCodeDropsTheBufferAndSetsTheFlag) {
  auto f = sbcFrames(2);
  Bytes packet = concat({f[0], f[1]});
  cdm().beginProcessingTheConnectionData(packet, true);
  cdm().beginProcessingTheConnectionData(hex("0a 00 00 00 00 22"), true);
  EXPECT_TRUE(cdm().noSendData().empty());
  PcmRecorder rec;
  cdm().pcmAudioCallBack(rec.callback());
  cdm().beginProcessingTheConnectionData(packet, true);
  cdm().beginProcessingTheConnectionData(hex("0a 00 00 00 00 21"), true);
  cdm().beginProcessingTheConnectionData(packet, true);
  EXPECT_EQ(rec.flags, (std::vector<bool>{true, false}));
  EXPECT_EQ(rec.chunks.size(), 2u);
}

TEST_F(AudioDecoding, UnregisteredConsumerBuffersTheNextInputCappedAndFresh) {
  auto f = sbcFrames(2);
  Bytes packet = concat({f[0], f[1]});  // 256 samples, 16 ms
  PcmRecorder first;
  cdm().pcmAudioCallBack(first.callback());
  cdm().beginProcessingTheConnectionData(packet, true);
  cdm().pcmAudioCallBack(nullptr);  // the recognizer stopped

  // Tail of the old input after it stopped: not carried into the next one.
  cdm().beginProcessingTheConnectionData(packet, true);
  cdm().beginProcessingTheConnectionData(hex("0a 00 00 00 00 21"), true);
  EXPECT_TRUE(cdm().noSendData().empty());
  // The next input's first 3 s arrive before its recognizer registers: 2 s kept.
  for (int i = 0; i < 190; ++i) cdm().beginProcessingTheConnectionData(packet, true);
  EXPECT_EQ(cdm().noSendData().size(), ConnectionDataManager::kMaxBufferedPcm);
  EXPECT_TRUE(testenv::logContains("PCM buffer full"));

  PcmRecorder next;
  cdm().pcmAudioCallBack(next.callback());
  cdm().beginProcessingTheConnectionData(packet, true);
  ASSERT_EQ(next.chunks.size(), 2u);
  EXPECT_EQ(next.chunks[0].size(), ConnectionDataManager::kMaxBufferedPcm);
  EXPECT_EQ(first.chunks.size(), 1u);
}

// Decoded speech matches the source, through a simulated mouse on each link and form.
struct SpeechCase {
  const char* name;
  Link link;
  AudioForm form;
};

class SpeechRoundTrip : public DeviceTest, public ::testing::WithParamInterface<SpeechCase> {};

TEST_P(SpeechRoundTrip, SineSurvivesTheLink) {
  const SpeechCase& c = GetParam();
  simmouse::Profile profile;
  if (c.link == Link::usb) {
    profile = c.form == AudioForm::msbc ? simmouse::Profile::rqReceiver(kReceiverVid, 0xCA10)
                                        : simmouse::Profile::newProtocolReceiver(kReceiverVid);
  } else {
    profile = c.form == AudioForm::msbc ? simmouse::Profile::bleRq() : simmouse::Profile::bleFff0();
  }
  simmouse::SimulatedMouse mouse(profile);
  std::unique_ptr<simmouse::UsbReceiver> usb;
  std::unique_ptr<simmouse::BlePeripheralMouse> ble;
  if (c.link == Link::usb) {
    usb = std::make_unique<simmouse::UsbReceiver>(mouse);
    usb->plugIn();
    UsbManager::sharedUsbManager();
  } else {
    ble = std::make_unique<simmouse::BlePeripheralMouse>(mouse);
    ble->addToAir();
    BluetoothService::sharedManager();
  }
  testenv::advance(3.0);  // arrival and the device-information exchange

  PcmRecorder rec;
  cdm().pcmAudioCallBack(rec.callback());
  auto source = simmouse::tone(440, 1.0);
  double seconds = mouse.speak(source);
  testenv::advance(seconds + 0.1);

  auto decoded = simmouse::samplesOf(rec.all());
  size_t frameSamples = c.form == AudioForm::msbc ? 120 : 128;
  EXPECT_EQ(decoded.size(), mouse.encodedFrames().size() * frameSamples);
  EXPECT_GT(simmouse::snrDb(source, decoded), c.form == AudioForm::msbc ? 20.0 : 10.0);
}

INSTANTIATE_TEST_SUITE_P(Forms, SpeechRoundTrip,
                         ::testing::Values(SpeechCase{"UsbSbc", Link::usb, AudioForm::sbc},
                                           SpeechCase{"UsbMsbc", Link::usb, AudioForm::msbc},
                                           SpeechCase{"BleSbc", Link::ble, AudioForm::sbc},
                                           SpeechCase{"BleMsbc", Link::ble, AudioForm::msbc}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioDecoding, RqFramePositions) {
  // A real mSBC frame from the RQ profile's encoder.
  simmouse::SimulatedMouse m(simmouse::Profile::bleRq());
  m.speak(simmouse::tone(440, 0.02));
  Bytes frame = m.encodedFrames().at(0);
  testenv::resetPlatform();
  EXPECT_EQ(SBCUtil::shareInstance().rq_sbcToPcm(frame).size(), 240u);
  EXPECT_TRUE(SBCUtil::shareInstance().rq_sbcToPcm(Bytes(frame.begin(), frame.begin() + 56)).empty());
}

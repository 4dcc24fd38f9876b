#include "device/SBCUtil.h"

SBCUtil& SBCUtil::shareInstance() {
  static SBCUtil* shared = new SBCUtil();
  return *shared;
}

SBCUtil::SBCUtil() {
  sbc_init(&sbc_, 0);
  sbc_.endian = SBC_LE;
}

std::optional<std::vector<uint8_t>> SBCUtil::sbc2PCM(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> pcm;
  if (!appendSbc2PCM(bytes, pcm)) return std::nullopt;
  return pcm;
}

bool SBCUtil::appendSbc2PCM(std::span<const uint8_t> bytes, std::vector<uint8_t>& pcm) {
  if (bytes.empty()) return false;
  const size_t before = pcm.size();
  uint8_t out[1024];
  for (size_t at = 0; at + kSbcFrameSize <= bytes.size(); at += kSbcFrameSize) {
    size_t written = 0;
    ssize_t used = sbc_decode(&sbc_, bytes.data() + at, kSbcFrameSize, out, sizeof out, &written);
    if (used <= 0) {
      pcm.resize(before);
      return false;
    }
    pcm.insert(pcm.end(), out, out + written);
  }
  return true;
}

std::vector<uint8_t> SBCUtil::rq_sbcToPcm(std::span<const uint8_t> bytes) {
  if (bytes.size() < kMsbcFrameSize) return {};
  if (!msbcReady_) {
    sbc_init_msbc(&msbc_, 0);
    msbc_.endian = SBC_LE;
    msbcReady_ = true;
  }
  uint8_t out[kMsbcPcmSize * 2];
  size_t written = 0;
  ssize_t used = sbc_decode(&msbc_, bytes.data(), kMsbcFrameSize, out, sizeof out, &written);
  if (used <= 0 || written != kMsbcPcmSize) return {};
  return {out, out + written};
}

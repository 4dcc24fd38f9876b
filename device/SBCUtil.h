// The process's SBC and mSBC decoders (libsbc). PCM is 16 kHz mono signed 16-bit
// little-endian. Main thread only (the packet path).
#pragma once

#include <sbc/sbc.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class SBCUtil {
 public:
  static constexpr size_t kSbcFrameSize = 32;
  static constexpr size_t kMsbcFrameSize = 57;
  static constexpr size_t kMsbcPcmSize = 240;

  static SBCUtil& shareInstance();

  // Whole 32-byte frames from the start; a shorter tail is ignored. Absent for empty
  // input or when any frame fails to decode.
  std::optional<std::vector<uint8_t>> sbc2PCM(std::span<const uint8_t> bytes);
  // The same decoding appended to `pcm` (the packet path reuses one buffer); false,
  // with `pcm` as it was, where sbc2PCM gives nothing.
  bool appendSbc2PCM(std::span<const uint8_t> bytes, std::vector<uint8_t>& pcm);
  // One 57-byte mSBC frame from the first 57 bytes: 240 bytes of PCM, or nothing
  // when the input is short or the frame is rejected.
  std::vector<uint8_t> rq_sbcToPcm(std::span<const uint8_t> bytes);
  std::vector<uint8_t> sbcToPcm(std::span<const uint8_t> bytes) { return rq_sbcToPcm(bytes); }

 private:
  SBCUtil();
  sbc_t sbc_{};
  sbc_t msbc_{};
  bool msbcReady_ = false;
};

// Fuzzes the WAV reader the scripted audio input plays: samples only from a whole
// 16 kHz mono 16-bit "data" chunk inside the file.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/audio/audio_input.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file = std::filesystem::path(fuzzenv::setUpHome()) / "fuzz.wav";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  platform::Error error;
  auto samples = platform::audio::readWav(file, &error);
  if (samples && samples->size() * 2 > size) std::abort();
  return 0;
}

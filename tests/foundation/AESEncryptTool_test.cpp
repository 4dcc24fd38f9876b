#include "foundation/AESEncryptTool.h"

#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "platform/settings.h"
#include "tests/support/resets/foundation.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = AESEncryptTool::Bytes;

Bytes hex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class AesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::foundation);
    platform::Settings::shared().setForTesting({{"aes", {{"key", "0123456789abcdefghijklmn"}}}});
    testenv::clearLog();
  }
};

TEST_F(AesTest, Aes256CbcRoundTripWithTheGivenKey) {
  const std::string key = "k3y-of-twenty-chars!";
  EXPECT_EQ(AESEncryptTool::AES256Encrypt("", key), "");
  EXPECT_EQ(AESEncryptTool::AES256Decrypt("", key), "");
  auto sealed = AESEncryptTool::AES256Encrypt("你好, world", key);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find('\n'), std::string::npos);
  EXPECT_EQ(AESEncryptTool::AES256Decrypt(*sealed, key), "你好, world");
  // Decoding skips characters outside the alphabet.
  EXPECT_EQ(AESEncryptTool::AES256Decrypt(sealed->substr(0, 4) + "\r\n" + sealed->substr(4), key), "你好, world");
  // The vector is the key's first 16 bytes: CBC of one block equals ECB of (block xor vector).
  auto raw = AESEncryptTool::CCCryptWithOptration(kAESEncrypt, bytes("0123456789ABCDEF"), key);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 32u);
  Bytes mixed = bytes("0123456789ABCDEF");
  for (size_t i = 0; i < 16; ++i) mixed[i] ^= uint8_t(key[i]);
  Bytes key32 = bytes(key);
  key32.resize(32, 0);
  auto ecb = AESEncryptTool::AESOperation(kAESEncrypt, key32, mixed);
  EXPECT_EQ(Bytes(raw->begin(), raw->begin() + 16), Bytes(ecb->begin(), ecb->begin() + 16));
  EXPECT_FALSE(AESEncryptTool::CCCryptWithOptration(kAESDecrypt, Bytes(15, 1), key));
}

TEST_F(AesTest, Aes128EcbInLinesOf64) {
  auto sealed = AESEncryptTool::AES128Encrypt(std::string(100, 'x'), "sixteen-byte-key");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 152u + 2 * 2);
  EXPECT_EQ(sealed->substr(64, 2), "\r\n");
  EXPECT_EQ(sealed->substr(130, 2), "\r\n");
  EXPECT_EQ(sealed->size() - 132, 24u);
  EXPECT_TRUE(testenv::logContains("str == "));
  EXPECT_EQ(AESEncryptTool::AES128Encrypt("", "k"), "");
  // Only the first 16 bytes of a longer key count.
  EXPECT_EQ(AESEncryptTool::AES256EncryptWithKey("sixteen-byte-keyEXTRA", bytes("abc")),
            AESEncryptTool::AES256EncryptWithKey("sixteen-byte-key", bytes("abc")));
}

TEST_F(AesTest, Aes128CbcWithZeroPadding) {
  const std::string key = "short key";
  auto sealed = AESEncryptTool::Aes128CCCryptWithOptration(kAESEncrypt, Bytes(16, 'a'), key);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 32u);
  auto opened = AESEncryptTool::Aes128CCCryptWithOptration(kAESDecrypt, *sealed, key);
  Bytes expected(16, 'a');
  expected.resize(32, 0);
  EXPECT_EQ(opened, expected);
  auto text = AESEncryptTool::AES128Decrypt(platform::crypto::base64Encode(*sealed), key);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string(16, 'a') + std::string(16, '\0'));
  EXPECT_FALSE(AESEncryptTool::Aes128CCCryptWithOptration(kAESDecrypt, Bytes(20, 0), key));
}

TEST_F(AesTest, ConfiguredKeyFromTheSettings) {
  auto sealed = AESEncryptTool::encryptAES("secret text");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(AESEncryptTool::decryptAES(*sealed), "secret text");
  auto ecb = AESEncryptTool::AES192Encrypt("abc");
  ASSERT_TRUE(ecb);
  auto direct = AESEncryptTool::AESOperation(kAESEncrypt, bytes("0123456789abcdefghijklmn"), bytes("abc"));
  EXPECT_EQ(*ecb, platform::crypto::base64Encode(*direct));
  // One block of ECB is also CBC with a zero vector.
  auto block = AESEncryptTool::AES192DecryptWithKey(bytes("0123456789abcdefghijklmn"), *direct);
  EXPECT_EQ(block, bytes("abc"));

  platform::Settings::shared().setForTesting(platform::json::object());
  testenv::clearLog();
  EXPECT_FALSE(AESEncryptTool::encryptAES("secret text"));
  EXPECT_FALSE(AESEncryptTool::AES192Encrypt("abc"));
  EXPECT_TRUE(testenv::logContains("aes.key"));
  for (const auto& line : testenv::logMessages()) EXPECT_EQ(line.find("secret text"), std::string::npos);
}

TEST_F(AesTest, EcbKeySizes) {
  // FIPS-197 C.3: AES-256 of 00112233445566778899aabbccddeeff.
  auto key32 = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  auto sealed = AESEncryptTool::AESOperation(kAESEncrypt, key32, hex("00112233445566778899aabbccddeeff"));
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->size(), 32u);
  EXPECT_EQ(Bytes(sealed->begin(), sealed->begin() + 16), hex("8ea2b7ca516745bfeafc49904b496089"));
  EXPECT_EQ(AESEncryptTool::AESOperation(kAESDecrypt, key32, *sealed), hex("00112233445566778899aabbccddeeff"));

  // FIPS-197 C.2 (AES-192): a 16-byte key is zero-extended to 24.
  auto key16 = hex("000102030405060708090a0b0c0d0e0f");
  Bytes key24 = key16;
  key24.resize(24, 0);
  EXPECT_EQ(AESEncryptTool::AESOperation(kAESEncrypt, key16, bytes("x")),
            AESEncryptTool::AESOperation(kAESEncrypt, key24, bytes("x")));
  EXPECT_FALSE(AESEncryptTool::AESOperation(kAESEncrypt, Bytes(28, 1), bytes("x")));
  EXPECT_FALSE(AESEncryptTool::AESOperation(kAESEncrypt, Bytes(33, 1), bytes("x")));
  auto c2 = AESEncryptTool::AESOperation(
      kAESEncrypt, hex("000102030405060708090a0b0c0d0e0f1011121314151617"), hex("00112233445566778899aabbccddeeff"));
  EXPECT_EQ(Bytes(c2->begin(), c2->begin() + 16), hex("dda97ca4864cdfe06eaf70a0ec0d7191"));
}

}  // namespace

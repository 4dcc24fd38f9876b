#include "foundation/AESEncryptTool.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/settings.h"

namespace {

using Bytes = AESEncryptTool::Bytes;
namespace crypto = platform::crypto;

enum class Mode { CBC, ECB };

// The first `size` bytes of the text, zero-filled.
Bytes fixedKey(const std::string& text, size_t size) {
  Bytes key(size, 0);
  std::copy_n(text.begin(), std::min(size, text.size()), key.begin());
  return key;
}

Bytes fixedKey(std::span<const uint8_t> bytes, size_t size) {
  Bytes key(size, 0);
  std::copy_n(bytes.begin(), std::min(size, bytes.size()), key.begin());
  return key;
}

const EVP_CIPHER* cipherFor(size_t keySize, Mode mode) {
  switch (keySize) {
    case 16: return mode == Mode::CBC ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return mode == Mode::CBC ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return mode == Mode::CBC ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
  }
}

// The common cipher step: nothing on any cipher error.
std::optional<Bytes> crypt(AESCryptOperation operation, const Bytes& key, Mode mode, const Bytes* iv, bool pkcs7,
                           std::span<const uint8_t> data) {
  const EVP_CIPHER* cipher = cipherFor(key.size(), mode);
  if (!cipher) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  Bytes zeroIv(16, 0);
  const uint8_t* ivBytes = mode == Mode::CBC ? (iv ? iv->data() : zeroIv.data()) : nullptr;
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), ivBytes, operation == kAESEncrypt ? 1 : 0) != 1)
    return std::nullopt;
  EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7 ? 1 : 0);
  Bytes out(data.size() + 16);
  int written = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), int(data.size())) != 1) return std::nullopt;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) return std::nullopt;
  out.resize(size_t(written + tail));
  return out;
}

bool isUtf8(const Bytes& b) {
  for (size_t i = 0; i < b.size();) {
    uint8_t c = b[i];
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= b.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> utf8Text(const std::optional<Bytes>& bytes) {
  if (!bytes || !isUtf8(*bytes)) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Base64 decoding that skips every character outside the alphabet (line breaks too).
std::optional<Bytes> decodeBase64Lenient(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=')
      kept += c;
  return crypto::base64Decode(kept);
}

std::string base64Lines(const Bytes& bytes) {
  std::string one = crypto::base64Encode(bytes);
  std::string out;
  for (size_t i = 0; i < one.size(); i += 64) {
    if (i) out += "\r\n";
    out += one.substr(i, 64);
  }
  return out;
}

std::optional<std::string> configuredKey() {
  return platform::Settings::shared().require("aes.key");
}

}  // namespace

std::optional<Bytes> AESEncryptTool::CCCryptWithOptration(AESCryptOperation operation, std::span<const uint8_t> Data,
                                                         const std::string& Key) {
  Bytes iv = fixedKey(Key, 16);
  return crypt(operation, fixedKey(Key, 32), Mode::CBC, &iv, true, Data);
}

std::optional<std::string> AESEncryptTool::AES256Encrypt(const std::string& text, const std::string& Key) {
  if (text.empty()) return std::string();
  auto bytes = CCCryptWithOptration(kAESEncrypt, crypto::bytesOf(text), Key);
  if (!bytes) return std::nullopt;
  return crypto::base64Encode(*bytes);
}

std::optional<std::string> AESEncryptTool::AES256Decrypt(const std::string& base64, const std::string& Key) {
  if (base64.empty()) return std::string();
  auto data = decodeBase64Lenient(base64);
  if (!data) return std::nullopt;
  return utf8Text(CCCryptWithOptration(kAESDecrypt, *data, Key));
}

std::optional<Bytes> AESEncryptTool::AES256EncryptWithKey(const std::string& key, std::span<const uint8_t> andData) {
  // Up to 24 bytes of the key are taken; the cipher uses the first 16 (AES-128).
  Bytes taken = fixedKey(key, 24);
  return crypt(kAESEncrypt, Bytes(taken.begin(), taken.begin() + 16), Mode::ECB, nullptr, true, andData);
}

std::optional<std::string> AESEncryptTool::AES128Encrypt(const std::string& text, const std::string& Key) {
  if (text.empty()) return std::string();
  auto bytes = AES256EncryptWithKey(Key, crypto::bytesOf(text));
  if (!bytes) return std::nullopt;
  std::string asText = isUtf8(*bytes) ? std::string(bytes->begin(), bytes->end()) : std::string();
  WL_LOG("str == %s", asText.c_str());
  return base64Lines(*bytes);
}

std::optional<Bytes> AESEncryptTool::Aes128CCCryptWithOptration(AESCryptOperation operation,
                                                               std::span<const uint8_t> Data, const std::string& Key) {
  Bytes key = fixedKey(Key, 16);
  if (operation == kAESDecrypt) return crypt(operation, key, Mode::CBC, &key, false, Data);
  Bytes padded(Data.begin(), Data.end());
  padded.resize(padded.size() + (16 - padded.size() % 16), 0);
  return crypt(operation, key, Mode::CBC, &key, false, padded);
}

std::optional<std::string> AESEncryptTool::AES128Decrypt(const std::string& base64, const std::string& Key) {
  if (base64.empty()) return std::string();
  auto data = decodeBase64Lenient(base64);
  if (!data) return std::nullopt;
  return utf8Text(Aes128CCCryptWithOptration(kAESDecrypt, *data, Key));
}

std::optional<Bytes> AESEncryptTool::CCCryptWithOptration(AESCryptOperation operation, std::span<const uint8_t> Data) {
  auto key = configuredKey();
  if (!key) return std::nullopt;
  return crypt(operation, fixedKey(*key, 32), Mode::CBC, nullptr, true, Data);
}

std::optional<std::string> AESEncryptTool::encryptAES(const std::string& text) {
  auto bytes = CCCryptWithOptration(kAESEncrypt, crypto::bytesOf(text));
  if (!bytes) return std::nullopt;
  return crypto::base64Encode(*bytes);
}

std::optional<std::string> AESEncryptTool::decryptAES(const std::string& base64) {
  auto data = decodeBase64Lenient(base64);
  if (!data) return std::nullopt;
  return utf8Text(CCCryptWithOptration(kAESDecrypt, *data));
}

std::optional<Bytes> AESEncryptTool::AESOperation(AESCryptOperation operation, std::span<const uint8_t> key,
                                                 std::span<const uint8_t> data) {
  if (key.size() > 24 && key.size() != 32) return std::nullopt;
  return crypt(operation, fixedKey(key, key.size() == 32 ? 32 : 24), Mode::ECB, nullptr, true, data);
}

std::optional<std::string> AESEncryptTool::AES192Encrypt(const std::string& text) {
  auto key = configuredKey();
  if (!key) return std::nullopt;
  auto bytes = AESOperation(kAESEncrypt, fixedKey(*key, 24), crypto::bytesOf(text));
  if (!bytes) return std::nullopt;
  return crypto::base64Encode(*bytes);
}

std::optional<Bytes> AESEncryptTool::AES192DecryptWithKey(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  return crypt(kAESDecrypt, fixedKey(key, 24), Mode::CBC, nullptr, true, data);
}

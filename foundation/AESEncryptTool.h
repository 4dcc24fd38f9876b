// AES in the fixed combinations the system's peers were written against: AES-256
// CBC, AES-128 ECB and CBC, AES-192 ECB and CBC, with PKCS#7 or zero padding. Text
// results are Base64, texts UTF-8. Nothing in the system calls these at present.
//
// What these forms do not protect: nothing is authenticated (a changed ciphertext
// decrypts to changed data without an error); ECB and the fixed initialisation
// vectors (the key itself, or zeros) are deterministic, so equal texts give equal
// ciphertexts and equal blocks show; zero padding cannot tell trailing zeros of
// the text from padding. Use them only where a peer requires these exact forms.
//
// The helper's own key is the setting "aes.key" (24 ASCII characters); without it
// the operations that use it give nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum AESCryptOperation { kAESEncrypt = 0, kAESDecrypt = 1 };

class AESEncryptTool {
 public:
  using Bytes = std::vector<uint8_t>;

  // AES-256 CBC, key zero-filled to 32 bytes, vector = the key's first 16 bytes, PKCS#7.
  static std::optional<std::string> AES256Encrypt(const std::string& text, const std::string& Key);
  static std::optional<std::string> AES256Decrypt(const std::string& base64, const std::string& Key);
  static std::optional<Bytes> CCCryptWithOptration(AESCryptOperation operation, std::span<const uint8_t> Data,
                                                   const std::string& Key);

  // AES-128 ECB with the key's first 16 bytes, PKCS#7; Base64 in CRLF lines of 64.
  static std::optional<std::string> AES128Encrypt(const std::string& text, const std::string& Key);
  static std::optional<Bytes> AES256EncryptWithKey(const std::string& key, std::span<const uint8_t> andData);

  // AES-128 CBC, key zero-filled to 16 bytes and used as the vector; zero padding
  // when encrypting (1 to 16 bytes), nothing removed when decrypting.
  static std::optional<std::string> AES128Decrypt(const std::string& base64, const std::string& Key);
  static std::optional<Bytes> Aes128CCCryptWithOptration(AESCryptOperation operation, std::span<const uint8_t> Data,
                                                         const std::string& Key);

  // AES-256 CBC with the configured key zero-filled to 32 bytes, zero vector, PKCS#7.
  static std::optional<std::string> encryptAES(const std::string& text);
  static std::optional<std::string> decryptAES(const std::string& base64);
  static std::optional<Bytes> CCCryptWithOptration(AESCryptOperation operation, std::span<const uint8_t> Data);

  // AES-192 ECB with the configured key, PKCS#7, Base64 in one line.
  static std::optional<std::string> AES192Encrypt(const std::string& text);
  // ECB, PKCS#7; key bytes zero-extended to 24 when shorter (AES-192), or exactly 32
  // (AES-256); other lengths give nothing.
  static std::optional<Bytes> AESOperation(AESCryptOperation operation, std::span<const uint8_t> key,
                                           std::span<const uint8_t> data);
  // AES-192 CBC decrypt, key cut or zero-extended to 24, zero vector, PKCS#7 removed.
  static std::optional<Bytes> AES192DecryptWithKey(std::span<const uint8_t> key, std::span<const uint8_t> data);
};

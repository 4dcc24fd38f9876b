// The function of each of the mouse's four keys for a short and a long press, and
// the texts some functions need (the address of function 19, the M key's search
// address, the file of function 33). One user-defaults key per setting, shared by
// every model; a key without a stored choice takes the connected model's default
// from the catalogue. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class MKeyManager {
 public:
  static MKeyManager& sharedMKeyManager();

  // Read from the store at every access.
  int32_t mKeyShort() const;
  int32_t mKeyLong() const;
  int32_t aiKeyShort() const;
  int32_t aiKeyLong() const;
  int32_t voiceKeyShort() const;
  int32_t voiceKeyLong() const;
  int32_t trKeyShort() const;
  int32_t trKeyLong() const;
  void setMKeyShort(int32_t function);
  void setMKeyLong(int32_t function);
  void setAiKeyShort(int32_t function);
  void setAiKeyLong(int32_t function);
  void setVoiceKeyShort(int32_t function);
  void setVoiceKeyLong(int32_t function);
  void setTrKeyShort(int32_t function);
  void setTrKeyLong(int32_t function);

  // Held from creation.
  const std::string& openUrl() const { return openUrl_; }
  void setOpenUrl(const std::string& address);
  const std::string& mKey_searchEngine() const { return mKey_searchEngine_; }
  void setMKey_searchEngine(const std::string& address);
  const std::string& fileUrl() const { return fileUrl_; }
  void setFileUrl(const std::string& address);
  int64_t type() const { return type_; }
  void setType(int64_t type);

  // The host the two address settings start with.
  static constexpr const char* kDefaultSearchHost = "www.baidu.com";

  // Rereads the held texts and type from the store.
  void resetForTesting() { load(); }

 private:
  MKeyManager() { load(); }
  void load();

  std::string openUrl_;
  std::string mKey_searchEngine_;
  std::string fileUrl_;
  int64_t type_ = 7;
};

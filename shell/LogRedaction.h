// Log text made safe to leave the machine: every configured secret (the values of
// the settings groups that hold accounts, keys and tokens) and the device and OCR
// tokens are replaced by "[redacted]".
#pragma once

#include <string>
#include <vector>

namespace logredaction {

// Every key of the settings file, each a dotted key or a whole group ("mail" covers
// "mail.host" and the rest), and whether its value must not leave the machine:
// accounts, keys, tokens and the hosts of private services.
struct SettingKey {
  const char* key;
  bool secret;
};
const std::vector<SettingKey>& settingKeys();

// The texts that must not leave: every value (texts and numbers, in lists and
// objects too) under a secret key, and the tokens held at run time (texts shorter
// than 4 characters are left).
std::vector<std::string> secrets();
std::string redacted(std::string text);

}  // namespace logredaction

// Log text made safe to leave the machine: every configured secret (the values of
// the settings groups that hold accounts, keys and tokens) and the device and OCR
// tokens are replaced by "[redacted]".
#pragma once

#include <string>
#include <vector>

namespace logredaction {

// The texts that must not leave: every string value of the secret settings groups
// and the tokens held at run time (texts shorter than 4 characters are left).
std::vector<std::string> secrets();
std::string redacted(std::string text);

}  // namespace logredaction

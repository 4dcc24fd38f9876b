// The error every asynchronous failure reports.
#pragma once

#include <string>

namespace platform {

struct Error {
  std::string domain;
  int code = 0;
  std::string message;
};

}  // namespace platform

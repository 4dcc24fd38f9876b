// The log line "[%s] %s [第%d行] %s\n": build time of the source file, function,
// source line, message. It goes to standard output, which start-up redirects to
// "Documents/Log/ORVANE-<start time>.log" unless it is a terminal. Tests replace
// the sink. Log text never carries secrets, tokens or signed addresses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::log {

void write(const char* buildTime, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The message part alone goes to the sink with the whole line.
using Sink = std::function<void(const std::string& line, const std::string& message)>;
void setSink(Sink sink);  // empty restores standard output

// The file name for a start at `unixTime`: "ORVANE-yyyy-MM-dd HH:mm:ss.log" (local time).
std::string fileNameForStart(double unixTime);
// Creates the log file of this start under Documents/Log (a new file begins with
// "macOS 日志" and an empty line) and, when `redirectStreams`, sends standard output
// and standard error to it. Returns the file's path whenever the file could be made.
std::optional<std::string> redirectToDocuments(double unixTime, bool redirectStreams);
// Start-up's choice: redirect unless standard output is a terminal.
bool standardOutputIsTerminal();

}  // namespace platform::log

#define WL_LOG(...) ::platform::log::write(__DATE__ " " __TIME__, __func__, __LINE__, __VA_ARGS__)

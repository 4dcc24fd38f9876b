// The log line "[%s] %s [第%d行] %s\n": the time the line is written (local time,
// "Mmm dd yyyy hh:mm:ss"), function (a lambda names the function it belongs to),
// source line, message. It goes to standard output, which start-up redirects to
// "Documents/Log/ORVANE-<start time>.log" unless it is a terminal. Tests replace
// the sink. Log text never carries secrets, tokens or signed addresses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::log {

// `prettyFunction` is only read when `function` is a lambda's call operator.
void write(const char* function, const char* prettyFunction, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The time part of a line for a moment in unix seconds.
std::string lineTime(double unixTime);
// The function a line names: `function`, or for a lambda the function it is written in.
std::string functionName(const char* function, const char* prettyFunction);

// The message part alone goes to the sink with the whole line.
using Sink = std::function<void(const std::string& line, const std::string& message)>;
void setSink(Sink sink);  // empty restores standard output

// The file name for a start at `unixTime`: "ORVANE-yyyy-MM-dd HH:mm:ss.log" (local time).
std::string fileNameForStart(double unixTime);
// Creates the log file of this start under Documents/Log (a new file begins with
// "macOS 日志" and an empty line) and, when `redirectStreams`, writes into it the
// lines logged to standard output before this first call and sends standard output
// and standard error to it. Returns the file's path whenever the file could be made.
std::optional<std::string> redirectToDocuments(double unixTime, bool redirectStreams);
// Start-up's choice: redirect unless standard output is a terminal.
bool standardOutputIsTerminal();
// The path of the log file redirectToDocuments made last; empty before.
std::string filePath();
// Keeps lines for the log file again, as before the first redirectToDocuments.
void resetEarlyLinesForTesting();

}  // namespace platform::log

#define WL_LOG(...) ::platform::log::write(__func__, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)

#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/paths.h"
#include "platform/runloop.h"

namespace platform::log {

namespace {
std::mutex gMutex;
// Standard error as it was before the streams went to the log file, and the file:
// where a failed log write is reported, once.
int gConsoleFd = -1;
std::string gLogPath;
bool gWriteFailureReported = false;
// Lines written to standard output before the first redirectToDocuments: start-up
// writes some before the log file opens, and they go into the file once it does.
constexpr size_t kEarlyLinesMax = 64 * 1024;
std::string gEarlyLines;
bool gEarlyLinesOpen = true;

void reportWriteFailure(int error) {
  if (gWriteFailureReported) return;
  gWriteFailureReported = true;
  std::string text = "Orvane: cannot write the log file " + (gLogPath.empty() ? std::string("(standard output)") : gLogPath) +
                     ": " + std::strerror(error) + "\n";
  (void)!::write(gConsoleFd >= 0 ? gConsoleFd : STDERR_FILENO, text.data(), text.size());
}

Sink& sink() {
  static Sink* s = new Sink();
  return *s;
}
std::string& currentFile() {  // guarded by gMutex
  static std::string* path = new std::string();
  return *path;
}
}  // namespace

std::string lineTime(double unixTime) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %2d %04d %02d:%02d:%02d", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string functionName(const char* function, const char* prettyFunction) {
  if (std::strcmp(function, "operator()") != 0 || !prettyFunction) return function;
  // "R Class::method(args)::<lambda()>" (GCC) or "auto Class::method(args)::(anonymous class)::operator()() const"
  // (Clang): the name before the first lambda's scope, without its parameters and scope.
  const std::string pretty = prettyFunction;
  size_t end = std::string::npos;
  for (const char* marker : {"::<lambda", "::(anonymous class)", "::(lambda"}) end = std::min(end, pretty.find(marker));
  if (end == std::string::npos) return function;
  while (end >= 6 && pretty.compare(end - 6, 6, " const") == 0) end -= 6;  // a const member function
  if (end == 0 || pretty[end - 1] != ')') return function;
  int depth = 0;
  size_t open = end;
  while (open-- > 0) {
    if (pretty[open] == ')') ++depth;
    else if (pretty[open] == '(' && --depth == 0) break;
  }
  if (open == std::string::npos || open == 0) return function;
  size_t begin = open;
  while (begin > 0 && pretty[begin - 1] != ' ' && pretty[begin - 1] != ':') --begin;
  const std::string name = pretty.substr(begin, open - begin);
  return name.empty() ? function : name;
}

std::string filePath() {
  std::lock_guard<std::mutex> lock(gMutex);
  return currentFile();
}

void write(const char* function, const char* prettyFunction, int line, const char* format, ...) {
  char stackBuf[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, args);
  va_end(args);
  std::string message;
  if (n < 0) {
    message = format;
  } else if (static_cast<size_t>(n) < sizeof stackBuf) {
    message.assign(stackBuf, static_cast<size_t>(n));
  } else {
    message.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(message.data(), message.size(), format, copy);
    message.resize(static_cast<size_t>(n));
  }
  va_end(copy);

  std::string whole = "[";
  whole += lineTime(Clock::unixNow());
  whole += "] ";
  whole += functionName(function, prettyFunction);
  whole += " [第" + std::to_string(line) + "行] ";
  whole += message;
  whole += "\n";

  std::lock_guard<std::mutex> lock(gMutex);
  if (sink()) {
    sink()(whole, message);
  } else {
    if (gEarlyLinesOpen && gEarlyLines.size() + whole.size() <= kEarlyLinesMax) gEarlyLines += whole;
    errno = 0;
    if (std::fwrite(whole.data(), 1, whole.size(), stdout) != whole.size() || std::fflush(stdout) != 0) {
      reportWriteFailure(errno ? errno : EIO);
      std::clearerr(stdout);
    }
  }
}

void resetEarlyLinesForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gEarlyLines.clear();
  gEarlyLinesOpen = true;
}

void setSink(Sink s) {
  std::lock_guard<std::mutex> lock(gMutex);
  sink() = std::move(s);
}

std::string fileNameForStart(double unixTime) {
  std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string("ORVANE-") + buf + ".log";
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<std::string> redirectToDocuments(double unixTime, bool redirectStreams) {
  auto dir = AppPaths::documents() / "Log";
  auto fail = [](const std::string& what, const std::filesystem::path& path, int error) -> std::optional<std::string> {
    std::fprintf(stderr, "Orvane: %s %s: %s; logging to standard output\n", what.c_str(), path.c_str(),
                 std::strerror(error));
    return std::nullopt;
  };
  if (AppPaths::documents().empty()) return fail("no home folder for the log", dir, ENOENT);
  if (!AppPaths::ensureDirectory(dir)) return fail("cannot create the log folder", dir, errno ? errno : EACCES);
  auto file = dir / fileNameForStart(unixTime);
  std::error_code ec;
  bool isNew = !std::filesystem::exists(file, ec);
  // Never through a link: another user must not choose where our log goes.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot open the log file", file, errno);
  if (isNew) {
    static const char kHead[] = "macOS 日志\n\n";
    if (::write(fd, kHead, sizeof kHead - 1) < 0) {
      int error = errno;
      ::close(fd);
      return fail("cannot write the log file", file, error);
    }
  }
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gLogPath = file.string();
    gWriteFailureReported = false;
    if (redirectStreams && gConsoleFd < 0) gConsoleFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  }
  std::string early;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    early.swap(gEarlyLines);
    gEarlyLinesOpen = false;
  }
  if (redirectStreams) {
    std::fflush(stdout);
    std::fflush(stderr);
    // What was said before the file opened (on a console the user may never see).
    if (!early.empty() && ::write(fd, early.data(), early.size()) < 0) {
      const int error = errno;
      std::lock_guard<std::mutex> lock(gMutex);
      reportWriteFailure(error);
    }
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
  }
  ::close(fd);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    currentFile() = file.string();
  }
  return file.string();
}

}  // namespace platform::log

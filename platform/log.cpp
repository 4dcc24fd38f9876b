#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/paths.h"

namespace platform::log {

namespace {
std::mutex gMutex;
Sink& sink() {
  static Sink* s = new Sink();
  return *s;
}
}  // namespace

void write(const char* buildTime, const char* function, int line, const char* format, ...) {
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
  whole += buildTime;
  whole += "] ";
  whole += function;
  whole += " [第" + std::to_string(line) + "行] ";
  whole += message;
  whole += "\n";

  std::lock_guard<std::mutex> lock(gMutex);
  if (sink()) {
    sink()(whole, message);
  } else {
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
  }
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
  if (!AppPaths::ensureDirectory(dir)) return std::nullopt;
  auto file = dir / fileNameForStart(unixTime);
  std::error_code ec;
  bool isNew = !std::filesystem::exists(file, ec);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (isNew) {
    static const char kHead[] = "macOS 日志\n\n";
    if (::write(fd, kHead, sizeof kHead - 1) < 0) {
      ::close(fd);
      return std::nullopt;
    }
  }
  if (redirectStreams) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
  }
  ::close(fd);
  return file.string();
}

}  // namespace platform::log

#include "foundation/MMCrashFileTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/paths.h"

namespace {

char gDirectory[900];
long gUtcOffset = 0;

size_t append(char* buf, size_t pos, size_t cap, const char* text) {
  while (*text && pos + 1 < cap) buf[pos++] = *text++;
  buf[pos] = '\0';
  return pos;
}

size_t appendNumber(char* buf, size_t pos, size_t cap, long value, int width) {
  char digits[24];
  int n = 0;
  unsigned long v = value < 0 ? 0 : (unsigned long)value;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v && n < 23);
  while (n < width && n < 23) digits[n++] = '0';
  while (n > 0 && pos + 1 < cap) buf[pos++] = digits[--n];
  buf[pos] = '\0';
  return pos;
}

// "yyyy-MM-dd HH:mm:ss" of the local time, by arithmetic only.
void formatDate(long utcOffset, char* out, size_t cap) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  long long t = (long long)ts.tv_sec + utcOffset;
  long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  long secs = long(t - days * 86400);
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  size_t p = 0;
  out[0] = '\0';
  p = appendNumber(out, p, cap, long(y), 4);
  p = append(out, p, cap, "-");
  p = appendNumber(out, p, cap, long(m), 2);
  p = append(out, p, cap, "-");
  p = appendNumber(out, p, cap, long(d), 2);
  p = append(out, p, cap, " ");
  p = appendNumber(out, p, cap, secs / 3600, 2);
  p = append(out, p, cap, ":");
  p = appendNumber(out, p, cap, secs / 60 % 60, 2);
  p = append(out, p, cap, ":");
  appendNumber(out, p, cap, secs % 60, 2);
}

long currentUtcOffset() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_gmtoff;
}

std::filesystem::path folder() { return platform::AppPaths::documents() / "Crash"; }

}  // namespace

std::string MMCrashFileTool::crashDirectory() {
  platform::AppPaths::ensureDirectory(folder());
  return folder().string();
}

void MMCrashFileTool::prepareForSignals() {
  std::string dir = crashDirectory();
  if (dir.size() < sizeof gDirectory) {
    std::memcpy(gDirectory, dir.c_str(), dir.size() + 1);
  } else {
    gDirectory[0] = '\0';
  }
  gUtcOffset = currentUtcOffset();
}

bool MMCrashFileTool::openReportIn(const char* directory, long utcOffset, const char* fileName, SafeReport& report) {
  if (!directory[0]) return false;
  char date[32];
  formatDate(utcOffset, date, sizeof date);
  size_t p = 0;
  report.finalPath[0] = '\0';
  p = append(report.finalPath, p, sizeof report.finalPath, directory);
  p = append(report.finalPath, p, sizeof report.finalPath, "/");
  p = append(report.finalPath, p, sizeof report.finalPath, fileName && fileName[0] ? fileName : "Crash");
  p = append(report.finalPath, p, sizeof report.finalPath, " ");
  p = append(report.finalPath, p, sizeof report.finalPath, date);
  append(report.finalPath, p, sizeof report.finalPath, ".log");
  size_t q = append(report.tmpPath, 0, sizeof report.tmpPath, report.finalPath);
  append(report.tmpPath, q, sizeof report.tmpPath, ".tmp");
  // A fresh file, never through a link planted under that name.
  ::unlink(report.tmpPath);
  report.fd = ::open(report.tmpPath, O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
  return report.fd >= 0;
}

bool MMCrashFileTool::openReport(const char* fileName, SafeReport& report) {
  return openReportIn(gDirectory, gUtcOffset, fileName, report);
}

void MMCrashFileTool::write(SafeReport& report, const char* text) {
  if (report.fd < 0) return;
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(report.fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

void MMCrashFileTool::finish(SafeReport& report) {
  if (report.fd < 0) return;
  ::fsync(report.fd);
  ::close(report.fd);
  report.fd = -1;
  ::rename(report.tmpPath, report.finalPath);
}

void MMCrashFileTool::saveCrashLog(const std::string& log, const std::string& fileName) {
  if (log.empty()) return;
  std::error_code ec;
  std::string dir = folder().string();
  if (!std::filesystem::is_directory(dir, ec) || dir.size() >= sizeof gDirectory) return;
  SafeReport report;
  if (!openReportIn(dir.c_str(), currentUtcOffset(), fileName.c_str(), report)) return;
  size_t done = 0;
  while (done < log.size()) {
    ssize_t n = ::write(report.fd, log.data() + done, log.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  finish(report);
}

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#ifndef ORVANE_SOURCE_RESOURCES
#define ORVANE_SOURCE_RESOURCES ""
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
fs::path userHome() {
  std::string h = env("HOME");
  return h.empty() ? fs::path("/tmp") : fs::path(h);
}
fs::path programDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}
}  // namespace

fs::path AppPaths::home() {
  std::string h = env("ORVANE_HOME");
  if (!h.empty()) return h;
  std::string xdg = env("XDG_DATA_HOME");
  return (xdg.empty() ? userHome() / ".local" / "share" : fs::path(xdg)) / "orvane";
}

fs::path AppPaths::documents() { return home() / "Documents"; }

fs::path AppPaths::configDir() {
  std::string h = env("ORVANE_HOME");
  if (!h.empty()) return fs::path(h) / "config";
  std::string xdg = env("XDG_CONFIG_HOME");
  return (xdg.empty() ? userHome() / ".config" : fs::path(xdg)) / "orvane";
}

fs::path AppPaths::resources() {
  std::string r = env("ORVANE_RESOURCES");
  if (!r.empty()) return r;
  std::error_code ec;
  fs::path dir = programDir();
  if (!dir.empty()) {
    if (fs::is_directory(dir / "resources", ec)) return dir / "resources";
    if (fs::is_directory(dir / ".." / "share" / "orvane" / "resources", ec))
      return dir / ".." / "share" / "orvane" / "resources";
  }
  return fs::path(ORVANE_SOURCE_RESOURCES);
}

bool AppPaths::ensureDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::create_directories(dir, ec);
  if (fs::is_directory(dir, ec)) {
    ::chmod(dir.c_str(), 0700);
    return true;
  }
  return false;
}

bool AppPaths::writeFileAtomically(const fs::path& file, const std::string& data, int mode) {
  if (!ensureDirectory(file.parent_path())) return false;
  std::random_device rd;
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::fchmod(fd, mode);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool AppPaths::readFile(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace platform

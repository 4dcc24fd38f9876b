#include "platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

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
// $HOME, else the password database's home; empty when neither is an absolute path
// (never a shared folder such as /tmp, where another user could pre-create ours).
fs::path userHome() {
  std::string h = env("HOME");
  if (!h.empty() && h[0] == '/') return h;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return {};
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
  if (!xdg.empty() && xdg[0] == '/') return fs::path(xdg) / "orvane";
  fs::path user = userHome();
  return user.empty() ? fs::path() : user / ".local" / "share" / "orvane";
}

fs::path AppPaths::documents() {
  fs::path h = home();
  return h.empty() ? h : h / "Documents";
}

fs::path AppPaths::configDir() {
  std::string h = env("ORVANE_HOME");
  if (!h.empty()) return fs::path(h) / "config";
  std::string xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return fs::path(xdg) / "orvane";
  fs::path user = userHome();
  return user.empty() ? fs::path() : user / ".config" / "orvane";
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
  if (!dir.is_absolute()) return false;  // no home: nothing lands in the working folder
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // Each missing folder is made 0700 itself: the user's recordings and database
  // are no business of other local users.
  fs::path built;
  for (const auto& part : dir.lexically_normal()) {
    built /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return fs::is_directory(dir, ec);
}

namespace {
constexpr const char* kTemporaryMark = ".tmp";
}

bool AppPaths::writeFileAtomically(const fs::path& file, const std::string& data, int mode) {
  if (!ensureDirectory(file.parent_path())) return false;
  std::random_device rd;
  fs::path tmp = file;
  tmp += kTemporaryMark + std::to_string(::getpid()) + "-" + std::to_string(rd());
  // A name someone else made (a file or a link planted in the folder) is never written through.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

size_t AppPaths::removeStaleTemporaries(const fs::path& file) {
  const std::string prefix = file.filename().string() + kTemporaryMark;
  size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(file.parent_path(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // "<file>.tmp<pid>-<n>": the writer's own process may still be writing it.
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    char* stop = nullptr;
    const long pid = std::strtol(rest.c_str(), &stop, 10);
    if (dash == std::string::npos || stop != rest.c_str() + dash || pid <= 0) continue;
    if (pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool AppPaths::readFile(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

std::optional<std::string> AppPaths::homeProblem() {
  if (home().empty() || configDir().empty())
    return std::string("no home folder: HOME is unset or not an absolute path and the user has no home in the "
                       "password database; set HOME or ORVANE_HOME");
  return std::nullopt;
}

std::optional<std::string> AppPaths::resourcesProblem() {
  const fs::path dir = resources();
  if (dir.empty()) return std::string("no resources folder found; set ORVANE_RESOURCES");
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return "resources folder " + dir.string() + " cannot be used: " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "resources folder " + dir.string() + " is not a folder";
  if (::access(dir.c_str(), R_OK | X_OK) != 0)
    return "resources folder " + dir.string() + " cannot be read: " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace platform

#include "platform/child_question.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/log.h"

extern char** environ;

namespace platform::child_question {

namespace {

// The first argument of a child; nobody types it.
constexpr const char* kMarker = "--orvane-child-question";

std::map<std::string, Answer>& questions() {
  static auto* all = new std::map<std::string, Answer>;
  return *all;
}

std::atomic<bool> served{false};

}  // namespace

bool add(const char* name, Answer answer) {
  questions()[name] = answer;
  return true;
}

void serveIfAsked(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], kMarker) != 0) {
    served = true;
    return;
  }
  // Standard output carries the answer alone.
  log::setSink([](const std::string&, const std::string&) {});
  const auto found = questions().find(argv[2]);
  // The child ends at once: nothing of a process's end runs (static destructors, the
  // libraries' own, a leak check), so only the answer decides the status.
  if (found == questions().end()) _exit(2);
  const std::string answer = found->second(Arguments(argv + 3, argv + argc));
  size_t done = 0;
  while (done < answer.size()) {
    const ssize_t n = write(STDOUT_FILENO, answer.data() + done, answer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(1);
    done += static_cast<size_t>(n);
  }
  _exit(0);
}

bool canAsk() { return served; }

std::optional<std::string> ask(const std::string& name, const Arguments& arguments, std::chrono::milliseconds timeout) {
  if (!served) return std::nullopt;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) return std::nullopt;
  std::vector<std::string> words{"orvane", kMarker, name};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The child holds none of our descriptors but the answer's pipe: a reader of one of
  // ours (a test runner's output) would wait for it too.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Signals blocked here (the stop signals) stay deliverable in the child.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    WL_LOG("cannot start a child for '%s': %s", name.c_str(), std::strerror(failed));
    return std::nullopt;
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text;
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (!ended) {
    WL_LOG("the child for '%s' did not answer within %lld ms", name.c_str(), static_cast<long long>(timeout.count()));
    return std::nullopt;
  }
  // Reaped by someone else (ECHILD): the answer read to its end stands.
  if (reaped == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return std::nullopt;
  return text;
}

}  // namespace platform::child_question

// One instance per user, and per Orvane home while ORVANE_HOME is set (so runs with
// different homes, as tests make them, never hand over to each other).
//
// The lock is "<identity>.lock" in $XDG_RUNTIME_DIR (when it is a folder), else in
// the Orvane home folder, held with flock for the life of the process and removed at
// its end; beside it the first instance listens on the unix socket "<identity>.sock"
// (mode 0600). A later start that finds the lock held connects there, sends "reopen"
// and exits once the first answered. Both ends check the other's peer credentials: only a process of
// the same user is answered or believed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace platform::instance {

// "orvane", or "orvane-<16 hex digits of the SHA-256 of the home path>" while
// ORVANE_HOME is set.
std::string identity();
// The desktop's well-known session-bus name: "org.orvane.Orvane", or
// "org.orvane.Orvane.h<the same 16 hex digits>" while ORVANE_HOME is set.
std::string busName();
std::filesystem::path lockFolder();

enum class Claim {
  // This process holds the lock (or could not make one: it runs on, logged).
  first,
  // Another process of this user holds it and took the reopen request.
  handedOver,
  // Another process holds it but did not take the request.
  unreachable,
};

// Takes the lock or hands over to its holder. While this process holds it, each
// reopen request runs `onReopen` on the main queue.
Claim claimLock(std::function<void()> onReopen);
// Stops listening and gives the lock up (at exit, and tests).
void releaseLock();

// The request a later start sends, and the answer it waits for.
constexpr const char* kReopenRequest = "reopen\n";
constexpr const char* kReopenAnswer = "ok\n";

}  // namespace platform::instance

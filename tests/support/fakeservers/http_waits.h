// Waits on the HTTP client's own events in place of fixed wall-clock pauses, so a
// test can check that nothing more came of what was sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/http/http_client.h"
#include "platform/runloop.h"

namespace httpwait {

// The address of the round trip: a scheme the client refuses without a connection.
inline constexpr const char* kRoundTripUrl = "orvane-round-trip://nowhere/";

// At most `stillInFlight` requests of `client` are in flight, and every completion of
// the requests that ended has run on the main queue, with what it posted (requests
// those completions send count as in flight). A request leaves the count just before
// its completion is posted, so a round trip through the client's one worker thread
// follows: once the round trip's completion runs, those completions ran before it, as
// did the worker's handling of earlier cancels. False after `seconds` of wall time.
inline bool delivered(size_t stillInFlight = 0, platform::HttpClient& client = platform::HttpClient::shared(),
                      double seconds = 10.0) {
  using Clock = std::chrono::steady_clock;
  auto& loop = platform::RunLoop::main();
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  auto left = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
  for (;;) {
    if (!loop.runUntil([&] { return client.inFlight() <= stillInFlight; }, left())) return false;
    auto back = std::make_shared<bool>(false);
    client.send(platform::HttpRequest::get(kRoundTripUrl), [back](auto&, auto&) { *back = true; });
    if (!loop.runUntil([&] { return *back; }, left())) return false;
    loop.runUntilIdle();
    if (client.inFlight() <= stillInFlight) return true;
  }
}

// Nothing of `client` is in flight and every completion has run.
inline bool idle(platform::HttpClient& client = platform::HttpClient::shared(), double seconds = 10.0) {
  return delivered(0, client, seconds);
}

}  // namespace httpwait

#pragma once

#include <QtGlobal>
#include <chrono>

#include "platform/async/fake_clock.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/wait.h"

namespace norv::test {

// What `server` takes in at a time in the steps below.
inline constexpr qint64 kUplinkStep = 1024 * 1024;

// Runs an upload to `server` over a slow uplink, with the program clock under the test (the server's reading
// limited to nothing before the upload started, see FakeHttpServer::limitReading): the server takes
// kUplinkStep bytes at a time, and each time the client has just moved bytes (its idle wait, the only timer
// it runs, is then a whole `idleLimit` away), `pause` of program time passes. A client writes in bursts, once
// enough of its socket's buffer is free, so not every step moves it; program time moves only right after it
// did. Runs until `done`; gives the number of pauses, or -1 when the upload got stuck.
template <typename Predicate>
int runSlowUplink(FakeHttpServer& server, FakeClock& clock, std::chrono::milliseconds idleLimit,
                  std::chrono::milliseconds pause, Predicate&& done) {
    const auto moved = [&] { return clock.nextDueInMs() == idleLimit.count(); };
    int pauses = 0;
    while (true) {
        if (!waitUntil([&] { return done() || moved() || server.readingAllowance() == 0; })) return -1;
        if (done()) return pauses;
        if (moved()) {
            clock.advance(pause);
            ++pauses;
        }
        server.allowReading(kUplinkStep);
    }
}

}  // namespace norv::test

#pragma once
// Runs a bound cpp-httplib server's accept loop on a thread of its own and
// returns once the loop runs. The library's stop() does nothing before that
// point, so a test that stopped its server early would wait forever for the
// thread to end.

#include <httplib.h>

#include <chrono>
#include <thread>

inline std::thread ListenInBackground(httplib::Server& server)
{
    std::thread listening([&server] { server.listen_after_bind(); });
    // A loop that fails at once never reports running; its thread has ended
    // by the deadline and joins at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listening;
}

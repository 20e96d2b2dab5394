#pragma once
// A cpp-httplib server on 127.0.0.1 for tests whose site answers whole
// requests: routes and options are set on Server() before Start, which
// binds a port and runs the accept loop on a thread of its own. Stop, or the
// destructor, ends the loop and waits for that thread. Tests that must answer
// byte by byte (half a body, a reset) use LoopbackServer instead.

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

class LoopbackSite {
public:
    LoopbackSite();
    // Another kind of server, such as an httplib::SSLServer.
    explicit LoopbackSite(std::unique_ptr<httplib::Server> server);
    ~LoopbackSite();
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    httplib::Server& Server() { return *server_; }
    // port 0: any free port. False when the port cannot be had. Returns once
    // the accept loop runs; connections made before then wait in the backlog.
    bool Start(int port = 0);
    // Ends the accept loop; does nothing when it is not running.
    void Stop();
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string Base() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread listening_;
    int port_ = -1;
};

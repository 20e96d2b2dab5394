#include "LoopbackSite.h"

#include <chrono>

LoopbackSite::LoopbackSite() : LoopbackSite(std::make_unique<httplib::Server>()) {}

LoopbackSite::LoopbackSite(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {}

LoopbackSite::~LoopbackSite() { Stop(); }

bool LoopbackSite::Start(int port) {
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", port)) {
        port_ = port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0)
        return false;
    listening_ = std::thread([this] { server_->listen_after_bind(); });
    // The library's stop() does nothing before the loop runs, so a test that
    // stopped its server early would wait forever for the thread to end. A
    // loop that fails at once never reports running; its thread has ended by
    // the deadline and joins at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void LoopbackSite::Stop() {
    if (!listening_.joinable())
        return;
    server_->stop();
    listening_.join();
}

std::string LoopbackSite::Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

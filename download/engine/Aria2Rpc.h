#pragma once
// A small client for aria2's JSON-RPC interface over HTTP. Only loopback
// addresses are accepted: the secret token travels in plain text.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

struct Aria2Endpoint {
    std::string address;  // e.g. "http://127.0.0.1:6800/jsonrpc"
    std::string secret;
};

struct Aria2Reply {
    bool ok = false;
    nlohmann::json result;  // the "result" member when ok
    std::string error;      // aria2's message, or why no answer came
};

// Whether address is an http:// address on 127.0.0.1, ::1 or localhost.
bool IsLoopbackRpcAddress(const std::string& address);

// One call. The secret goes in front of the parameters as "token:<secret>"
// for aria2.* methods and for each call inside system.multicall. Never throws.
Aria2Reply CallAria2(const Aria2Endpoint& endpoint, const std::string& method,
                     nlohmann::json params = nlohmann::json::array(),
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// Whether aria2 answers system.listMethods at endpoint.
bool Aria2Answers(const Aria2Endpoint& endpoint, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

#pragma once
// aria2's JSON-RPC interface over HTTP: the one way a request is written and
// an answer read, and a blocking client over libcurl. Only loopback
// addresses are accepted: the secret token travels in plain text.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct Aria2Endpoint {
    std::string address;  // e.g. "http://127.0.0.1:6800/jsonrpc"
    std::string secret;
    // The aria2 process that should be listening there; when set, no call is
    // made unless the port's listener is that process.
    pid_t process = 0;
};

struct Aria2Reply {
    bool ok = false;
    nlohmann::json result;  // the "result" member when ok
    std::string error;      // aria2's message, or why no answer came
};

// Whether address is an http:// address on 127.0.0.1, ::1 or localhost.
bool IsLoopbackRpcAddress(const std::string& address);

// The body of one call: the secret goes in front of the parameters as
// "token:<secret>" for aria2.* methods and for each call inside
// system.multicall. Empty when params cannot be written.
std::string Aria2RequestBody(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params);

// The port of a loopback RPC address (80 when it names none); 0 for any
// other address.
int Aria2Port(const std::string& address);

// One call, blocking. The secret goes in front of the parameters as "token:<secret>"
// for aria2.* methods and for each call inside system.multicall. Never throws;
// an answer of the wrong shape is an error.
Aria2Reply CallAria2(const Aria2Endpoint& endpoint, const std::string& method,
                     nlohmann::json params = nlohmann::json::array(),
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// One JSON-RPC answer body: ok with its "result", or aria2's error message
// (a message that is not text gives a fixed one), or why it is no answer.
// Never throws; nesting deeper than aria2 ever sends is refused unparsed.
Aria2Reply ReadAria2Answer(std::string_view body);

// Whether aria2 answers system.listMethods at endpoint.
bool Aria2Answers(const Aria2Endpoint& endpoint, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

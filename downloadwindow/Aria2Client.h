#pragma once
// The download window's conversation with aria2: JSON-RPC over Qt's network
// module, asynchronous, so the GUI thread never waits for aria2. Requests
// are written and answers read by the engine's one rule (Aria2Rpc.h); a
// request goes only to a port whose listener is the recorded aria2 process.

#include <QNetworkAccessManager>
#include <QObject>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "downloadengine/Aria2Rpc.h"

// One call to the aria2 at hand; `done` runs on the GUI thread with the
// answer, or with why none came. Tests put a fake in its place.
using Aria2Send =
    std::function<void(const std::string& method, nlohmann::json params, std::function<void(Aria2Reply)> done)>;

class Aria2Client : public QObject {
public:
    explicit Aria2Client(QObject* parent = nullptr);

    void SetEndpoint(const Aria2Endpoint& endpoint) { endpoint_ = endpoint; }
    void Call(const std::string& method, nlohmann::json params, std::function<void(Aria2Reply)> done);
    // Call as an Aria2Send bound to this client.
    Aria2Send Sender();

private:
    QNetworkAccessManager manager_;
    Aria2Endpoint endpoint_;
};

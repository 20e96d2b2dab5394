#include "downloadwindow/Aria2Client.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "platform/PortOwner.h"
#include "platform/Trace.h"

namespace {

constexpr int kTimeoutMs = 5000;
// aria2's largest answer (a page of 500 tasks with their files) is far below.
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

// Answers on the next turn of the event loop, as a reply would.
void AnswerLater(QObject* context, std::function<void(Aria2Reply)> done, Aria2Reply reply) {
    QTimer::singleShot(0, context, [done = std::move(done), reply = std::move(reply)] { done(reply); });
}

}  // namespace

Aria2Client::Aria2Client(QObject* parent) : QObject(parent) {
    // aria2 is on this computer: never through a proxy.
    manager_.setProxy(QNetworkProxy::NoProxy);
}

void Aria2Client::Call(const std::string& method, nlohmann::json params, std::function<void(Aria2Reply)> done) {
    Aria2Reply failed;
    const int port = Aria2Port(endpoint_.address);
    const std::string body = Aria2RequestBody(endpoint_, method, std::move(params));
    if (port == 0 || body.empty()) {
        failed.error = port == 0 ? "aria2 RPC address is not on this computer: " + endpoint_.address : "bad aria2 call";
        AnswerLater(this, std::move(done), std::move(failed));
        return;
    }
    // The secret goes only to the aria2 we started (or the one the settings
    // name): a port it left may be anyone's by now.
    if (endpoint_.process > 0 && !ProcessOwnsListeningPort(endpoint_.process, port)) {
        failed.error = "aria2 no longer listens on its port";
        AnswerLater(this, std::move(done), std::move(failed));
        return;
    }
    QNetworkRequest request(QUrl(QString::fromStdString(endpoint_.address)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = manager_.post(request, QByteArray::fromStdString(body));
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxAnswerBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [reply, method, done = std::move(done)] {
        reply->deleteLater();
        Aria2Reply answer;
        const QByteArray bytes = reply->readAll();
        if (reply->error() != QNetworkReply::NoError && bytes.isEmpty())
            answer.error = reply->errorString().toStdString();
        else
            answer = ReadAria2Answer(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!answer.ok)
            Trace("aria2", method + ": " + answer.error);
        done(std::move(answer));
    });
}

Aria2Send Aria2Client::Sender() {
    QPointer<Aria2Client> self(this);
    return [self](const std::string& method, nlohmann::json params, std::function<void(Aria2Reply)> done) {
        if (self)
            self->Call(method, std::move(params), std::move(done));
    };
}

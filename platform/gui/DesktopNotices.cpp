/*
 * Shows desktop notices through the freedesktop notification service over D-Bus. NoticesOn returns
 * callbacks that post each notice to the GUI thread, where one NotificationClient is created at
 * the first notice. Until the client knows whether the service reads body markup, it holds notices
 * and asks with GetCapabilities. Each Notify reply gives a notice id, which maps to the caller's
 * action; ActionInvoked for the default action runs it, and NotificationClosed drops it.
 * NoticeRecorder replaces all this for tests by storing each notice under a mutex.
 */
#include "platform/gui/DesktopNotices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "platform/Trace.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The key of the action a click on the notice itself chooses.
const QString kDefaultAction = QStringLiteral("default");
// Notices whose action may still be chosen; a service that never says a
// notice closed must not make this grow for ever.
constexpr std::size_t kActionsKept = 64;
// Notices held while the service is asked whether it reads markup.
constexpr std::size_t kNoticesHeld = 32;

// One program's talk with the notification service, on the GUI thread.
class NotificationClient : public QObject {
    Q_OBJECT
public:
    NotificationClient(NoticeSender sender, QDBusConnection bus, QObject* parent)
        : QObject(parent), sender_(std::move(sender)), bus_(std::move(bus)) {}

    void Send(const DesktopNotice& notice, std::function<void()> onAction) {
        // With no connection, the notice is dropped and only traced.
        if (!bus_.isConnected()) {
            Trace("desktop notice", "no session bus: " + bus_.lastError().message().toStdString());
            return;
        }
        // Signals are connected before the first Notify, so an action on the first notice cannot
        // be missed.
        Listen();
        if (markup_ == Markup::Asking) {
            // While the service is being asked, notices beyond 32 are dropped.
            if (held_.size() < kNoticesHeld)
                held_.emplace_back(notice, std::move(onAction));
            return;
        }
        // Unknown means this is the first notice, or the last answer was an error. This notice is
        // held and the question is asked again.
        if (markup_ == Markup::Unknown) {
            held_.emplace_back(notice, std::move(onAction));
            AskCapabilities();
            return;
        }
        Notify(notice, std::move(onAction));
    }

    // A notice is on its way, or shown with its action still to choose.
    bool AwaitingAction() const { return !held_.empty() || unanswered_ > 0 || !actions_.empty(); }

private slots:
    void OnActionInvoked(uint id, const QString& key) {
        const auto found = actions_.find(id);
        // Ids not found here are ignored, as are keys other than the default. Such ids come from
        // notices of other programs, notices without an action, or notices pushed out by the
        // limit.
        if (found == actions_.end() || key != kDefaultAction)
            return;
        // The action is moved out and erased before it runs, so it runs at most once even if it
        // sends another notice.
        const std::function<void()> action = std::move(found->second);
        actions_.erase(found);
        action();
    }
    // The close reason is not used; any close ends the notice's action.
    void OnClosed(uint id, uint) { actions_.erase(id); }

private:
    enum class Markup { Unknown, Asking, Read, NotRead };

    // The signals count only from the service's owner: Qt matches the
    // sender against the name's current owner.
    void Listen() {
        if (listening_)
            return;
        listening_ = true;
        bus_.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnActionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
    }

    void AskCapabilities() {
        markup_ = Markup::Asking;
        const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "GetCapabilities");
        // The watcher is parented to the client and deletes itself later once answered.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            const QDBusPendingReply<QStringList> reply = *answered;
            // The held notices are taken whatever the answer, so on an error they are dropped, not
            // kept.
            auto held = std::exchange(held_, {});
            if (reply.isError()) {
                // No service: nothing is shown; the next notice asks again.
                markup_ = Markup::Unknown;
                Trace("desktop notice", reply.error().message().toStdString());
                return;
            }
            // A service listing "body-markup" would read tags in the body, so Notify escapes the
            // body for it.
            markup_ = reply.value().contains(QStringLiteral("body-markup")) ? Markup::Read : Markup::NotRead;
            for (auto& [notice, onAction] : held)
                Notify(notice, std::move(onAction));
        });
    }

    void Notify(const DesktopNotice& notice, std::function<void()> onAction) {
        QString body = QString::fromStdString(notice.body);
        if (markup_ == Markup::Read)
            body = EscapeNoticeMarkup(body);
        QStringList actions;
        // Without an action, the actions list stays empty, and the notice gets no default action
        // to click.
        if (onAction)
            actions << kDefaultAction << QString::fromStdString(notice.actionLabel);
        QVariantMap hints;
        if (!sender_.desktopEntry.isEmpty())
            hints.insert(QStringLiteral("desktop-entry"), sender_.desktopEntry);
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
        // Notify's arguments in order are: app name, replaces-id 0 (a new notice), icon, summary,
        // body, actions, hints, and expire timeout -1 (the service's default).
        call << sender_.appName << uint(0) << sender_.iconName << QString::fromStdString(notice.summary) << body
             << actions << hints << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        // Counting unanswered calls keeps AwaitingAction true before the notice's id is known.
        ++unanswered_;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, onAction = std::move(onAction)](QDBusPendingCallWatcher* answered) mutable {
                    answered->deleteLater();
                    // The count drops on any answer, including an error.
                    --unanswered_;
                    const QDBusPendingReply<uint> reply = *answered;
                    if (reply.isError()) {
                        // The service may have gone or changed: ask again next time.
                        markup_ = Markup::Unknown;
                        Trace("desktop notice", reply.error().message().toStdString());
                        return;
                    }
                    if (!onAction)
                        return;
                    actions_[reply.value()] = std::move(onAction);
                    // std::map is ordered by id, so the lowest ids are erased first once more than
                    // 64 actions are kept.
                    while (actions_.size() > kActionsKept)
                        actions_.erase(actions_.begin());
                });
    }

    NoticeSender sender_;
    QDBusConnection bus_;
    bool listening_ = false;
    int unanswered_ = 0;
    Markup markup_ = Markup::Unknown;
    std::vector<std::pair<DesktopNotice, std::function<void()>>> held_;
    std::map<uint, std::function<void()>> actions_;
};

// The client is made on the GUI thread at the first notice, so a program
// that sends none never reaches for the bus.
DesktopNotices NoticesOn(NoticeSender sender, std::function<QDBusConnection()> connectBus) {
    struct State {
        NoticeSender sender;
        std::function<QDBusConnection()> connectBus;
        QPointer<NotificationClient> client;
        bool made = false;
    };
    // The state is shared between the send and awaitingAction callbacks, and each posted call
    // keeps it alive.
    auto state = std::make_shared<State>(State{std::move(sender), std::move(connectBus), {}, false});
    DesktopNotices notices;
    notices.send = [state](const DesktopNotice& notice, std::function<void()> onAction) {
        QCoreApplication* application = QCoreApplication::instance();
        // Without a Qt application, the notice is dropped silently.
        if (!application)
            return;
        // AutoConnection runs the call directly on the GUI thread and queues it from any other
        // thread.
        QMetaObject::invokeMethod(
            application,
            [state, notice, onAction = std::move(onAction), application]() mutable {
                if (!state->made) {
                    // made stays true even if the client is later destroyed with the application,
                    // so no second client is ever made.
                    state->made = true;
                    // The application owns the client. The QPointer turns null when the client is
                    // destroyed, and Send is then skipped.
                    state->client = new NotificationClient(state->sender, state->connectBus(), application);
                }
                if (state->client)
                    state->client->Send(notice, std::move(onAction));
            },
            Qt::AutoConnection);
    };
    notices.awaitingAction = [state] { return state->client && state->client->AwaitingAction(); };
    return notices;
}

}  // namespace

DesktopNotices SessionBusNotices(const NoticeSender& sender) {
    return NoticesOn(sender, [] { return QDBusConnection::sessionBus(); });
}

DesktopNotices BusNotices(const NoticeSender& sender, const QString& busAddress) {
    static std::atomic<int> connections{0};
    // Qt reuses a connection of the same name, so each call gets its own number: the second call's
    // name ends in 2.
    const QString name = QStringLiteral("mochuan-notices-%1").arg(++connections);
    return NoticesOn(sender, [busAddress, name] { return QDBusConnection::connectToBus(busAddress, name); });
}

// toHtmlEscaped replaces <, >, & and " with entities.
QString EscapeNoticeMarkup(const QString& text) { return text.toHtmlEscaped(); }

DesktopNotices NoticeRecorder::Notices() {
    DesktopNotices notices;
    notices.send = [shared = shared_](const DesktopNotice& notice, std::function<void()> onAction) {
        std::lock_guard lock(shared->mutex);
        shared->sent.push_back({notice, std::move(onAction)});
    };
    return notices;
}

std::vector<NoticeRecorder::Sent> NoticeRecorder::Take() {
    std::lock_guard lock(shared_->mutex);
    // The list is emptied, so each call returns only the notices sent since the previous one.
    return std::exchange(shared_->sent, {});
}

#include "DesktopNotices.moc"

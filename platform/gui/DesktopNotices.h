#pragma once
// Desktop notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), with one action whose
// choice runs a callback. Sending never waits: the calls go out
// asynchronously, and with no bus or no service nothing is shown and
// nothing fails. Texts are plain: the summary is never read as markup, and
// the body is escaped for a service that reads markup in it.
//
// The callers get a DesktopNotices and call send; tests put a recording one
// (NoticeRecorder) or one on a private bus in its place.

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct DesktopNotice {
    std::string summary;      // one line (UTF-8)
    std::string body;         // may be empty
    std::string actionLabel;  // the label of the notice's action; empty: none
};

struct DesktopNotices {
    // Any thread; onAction runs on the GUI thread when the user chooses the
    // notice's action, at most once.
    std::function<void(const DesktopNotice& notice, std::function<void()> onAction)> send;
    // Whether a notice sent is on its way or shown with its action still to
    // be chosen (the service has not said it closed). GUI thread; may be
    // empty (never).
    std::function<bool()> awaitingAction;
};

// Who the notices come from, as the service shows and groups them.
struct NoticeSender {
    QString appName;       // "墨川手机视频下载"
    QString iconName;      // a themed icon, "cn.mochuan.video"
    QString desktopEntry;  // the menu entry's name without ".desktop"
};

// The desktop's notification service on the session bus.
DesktopNotices SessionBusNotices(const NoticeSender& sender);
// The same on the bus at address (a private bus, for tests).
DesktopNotices BusNotices(const NoticeSender& sender, const QString& busAddress);

// The body as it must be sent to a service that reads markup in it: every
// character shown as it is.
QString EscapeNoticeMarkup(const QString& text);

// A stand-in that shows nothing and keeps every notice with its action.
class NoticeRecorder {
public:
    struct Sent {
        DesktopNotice notice;
        std::function<void()> onAction;
    };
    DesktopNotices Notices();
    // The notices sent since the last take. Any thread.
    std::vector<Sent> Take();

private:
    struct Shared {
        std::mutex mutex;
        std::vector<Sent> sent;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A notice on a real notification daemon (dunst), which notice-daemon.sh
// starts on an X server and a session bus of its own before it runs this.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QVariantMap>

#include <chrono>
#include <vector>

#include "platform/gui/DesktopNotices.h"
#include "tests/support/gui/GuiEvents.h"

namespace {

// dunst's own interface, which dunstctl drives.
QDBusMessage CallDunst(const QString& method, const QVariantList& arguments = {},
                       const QString& interface = QStringLiteral("org.dunstproject.cmd0")) {
    // Every call goes to the standard notification service name and path; only the interface
    // varies, defaulting to the daemon's own control interface.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"), interface,
                                                       method);
    call.setArguments(arguments);
    // This is a blocking call on the session bus. An error reply carries no arguments, which the
    // callers treat as nothing.
    return QDBusConnection::sessionBus().call(call);
}

uint DisplayedNotices() {
    // Reads the daemon's displayedLength property through the standard properties interface; the
    // value comes wrapped in a D-Bus variant.
    const QDBusMessage reply = CallDunst(QStringLiteral("Get"),
                                         {QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("displayedLength")},
                                         QStringLiteral("org.freedesktop.DBus.Properties"));
    // No reply arguments, for instance when no daemon answers, count as zero notices shown.
    return reply.arguments().isEmpty() ? 0 : reply.arguments()[0].value<QDBusVariant>().variant().toUInt();
}

QString Field(const QVariantMap& notice, const char* key) {
    const QVariant value = notice.value(QString::fromLatin1(key));
    // Unwraps a D-Bus variant when the value is one; otherwise the value is converted directly.
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toString() : value.toString();
}

std::vector<QVariantMap> History() {
    std::vector<QVariantMap> notices;
    const QDBusMessage reply = CallDunst(QStringLiteral("NotificationListHistory"));
    if (reply.arguments().isEmpty())
        return notices;
    // The reply holds an array of dictionaries, read one map at a time until the array ends.
    const QDBusArgument list = reply.arguments()[0].value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QVariantMap notice;
        list >> notice;
        notices.push_back(notice);
    }
    list.endArray();
    return notices;
}

TEST(DesktopNoticesDaemonTest, NoticeShowsAsSentAndItsActionRuns) {
    // Skips unless the wrapper script sets the variable, since the test needs a real daemon, a
    // display and a session bus of its own.
    if (qEnvironmentVariableIsEmpty("MOCHUAN_NOTICE_DAEMON"))
        GTEST_SKIP() << "notice-daemon.sh runs this with a daemon of its own";
    // The summary and body carry markup characters and an ampersand, to show how each field is
    // treated; the third field is the action's label.
    const DesktopNotice notice = {"<b>东方谜案</b>：6 个文件已下载完成", "第01集 <i>失败</i> & 第02集", "打开文件夹"};
    int opened = 0;
    const DesktopNotices notices = SessionBusNotices({QStringLiteral("墨川手机视频下载"),
                                                      QStringLiteral("cn.mochuan.video"),
                                                      QStringLiteral("cn.mochuan.video.downloads")});
    notices.send(notice, [&] { ++opened; });
    // Pumps events until the daemon reports exactly one notice on screen.
    ASSERT_TRUE(PumpUntil([] { return DisplayedNotices() == 1; }));
    const QString shot = qEnvironmentVariable("MOCHUAN_NOTICE_SHOT");
    // If the variable names a file, a screenshot of the whole root window is saved there.
    if (!shot.isEmpty())
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});

    // A click on the notice: dunst's default action.
    CallDunst(QStringLiteral("NotificationAction"), {0u});
    // The daemon's action signal comes back over the bus and must run the callback.
    EXPECT_TRUE(PumpUntil([&] { return opened == 1; }));

    // Closing all notices moves them into the history, which is then polled until it has an entry.
    CallDunst(QStringLiteral("NotificationCloseAll"));
    std::vector<QVariantMap> history;
    ASSERT_TRUE(PumpUntil([&] { return !(history = History()).empty(); }));
    // The summary went as it is (never read as markup); dunst reads markup
    // in the body, so the body went escaped and shows as sent.
    EXPECT_EQ(Field(history[0], "summary").toStdString(), notice.summary);
    // In the body, < becomes &lt;, > becomes &gt; and & becomes &amp;, so the daemon displays the
    // original text.
    EXPECT_EQ(Field(history[0], "body").toStdString(), "第01集 &lt;i&gt;失败&lt;/i&gt; &amp; 第02集");
    EXPECT_EQ(Field(history[0], "appname"), QStringLiteral("墨川手机视频下载"));
    // Still 1: nothing after the click ran the action again.
    EXPECT_EQ(opened, 1);
}

}  // namespace

/*
 * Tests desktop notices against a private dbus-daemon hosting a fake notification service, and
 * tests the recorder used without any bus. The main test first sends through BusNotices before any
 * service exists. It then registers FakeNotificationService on a second connection and checks what
 * arrived. Next it forges ActionInvoked and NotificationClosed signals to show that only the
 * service's own signal for a tracked notice runs that notice's action, and only once. Each check
 * after a signal waits for one more notice to arrive.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Trace.h"
#include "platform/gui/DesktopNotices.h"
#include "tests/support/TempFolder.h"
#include "tests/support/gui/GuiEvents.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the test's own, which no desktop service joins.
class PrivateBus {
public:
    // address stays empty if dbus-daemon is missing, no temp folder could be made, or no address
    // was printed within ten seconds; the test then skips.
    PrivateBus() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        folder_ = MakeTempFolder("notices-bus");
        if (program.isEmpty() || folder_.empty())
            return;
        const std::filesystem::path config = folder_ / "bus.conf";
        // The config listens on a Unix socket in the temp folder and authenticates by EXTERNAL. It
        // lets any connection own any name and send anywhere, so the fake service can take the
        // notification name.
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder_.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        // --print-address=1 writes the bus address to standard output, which is read back as the
        // first line.
        daemon_.start(program, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                QStringLiteral("--config-file=") + QString::fromStdString(config.string())});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        // The daemon is killed and waited for before its folder is removed; removal errors are
        // ignored.
        daemon_.kill();
        daemon_.waitForFinished();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    QString address;

private:
    std::filesystem::path folder_;
    QProcess daemon_;
};

// The notification service as a desktop runs it, answering each notice with
// its number and keeping what it was sent.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    // Without body-markup listed, the sender is expected to pass the body unchanged. The test adds
    // it later to check escaping.
    QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
    std::vector<Shown> shown;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // Answers each notice with 100 plus its count, so the first is 101 and the fifth 105, the
    // numbers the forged signals use.
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int) {
        shown.push_back({appName, icon, summary, body, actions, hints});
        return static_cast<uint>(100 + shown.size());
    }
};

const NoticeSender kSender = {QStringLiteral("墨川手机视频下载"), QStringLiteral("cn.mochuan.video"),
                              QStringLiteral("cn.mochuan.video.downloads")};

void SendSignal(QDBusConnection& from, const char* name, const QVariantList& arguments) {
    // The signals carry the notification path and interface, as the service's own signals would.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QString::fromLatin1(name));
    signal.setArguments(arguments);
    from.send(signal);
    // A round trip: the bus has passed the signal on before it answers.
    from.interface()->isServiceRegistered(kService);
}

TEST(DesktopNoticesTest, NoticesReachTheServiceWithTheirActionAndPlainText) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    std::mutex traceMutex;
    std::vector<std::string> traced;
    // Trace lines are collected under a lock because they may come from another thread; a failed
    // send shows only as a trace line.
    SetTraceSinkForTesting([&](std::string_view line) {
        std::lock_guard lock(traceMutex);
        traced.emplace_back(line);
    });
    const auto tracedCount = [&] {
        std::lock_guard lock(traceMutex);
        return traced.size();
    };
    int opened[3] = {0, 0, 0};
    const DesktopNotice notice = {"<b>东方谜案</b>：6 个文件已下载完成", "第01集 <i>&amp;</i> 第02集", "打开文件夹"};

    // No service on the bus: nothing is shown, and the failure is only traced.
    DesktopNotices notices = BusNotices(kSender, bus.address);
    notices.send(notice, [&] { ++opened[0]; });
    EXPECT_TRUE(PumpUntil([&] { return tracedCount() > 0; }));
    EXPECT_FALSE(notices.awaitingAction()) << "nothing shown, nothing waits for its action";

    // The service comes: the next notice reaches it as sent.
    FakeNotificationService service;
    QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("fake-notifications"));
    ASSERT_TRUE(serviceBus.registerObject(kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(kService));
    notices.send(notice, [&] { ++opened[1]; });
    // A notice with an empty action label and no callback is sent with no actions.
    notices.send({"西游记：1 个文件下载失败", "", ""}, {});
    ASSERT_TRUE(PumpUntil([&] { return service.shown.size() == 2; }));
    // The notice sent with an action leaves the sender waiting for it.
    EXPECT_TRUE(notices.awaitingAction());
    const FakeNotificationService::Shown& first = service.shown[0];
    EXPECT_EQ(first.appName, kSender.appName);
    EXPECT_EQ(first.icon, kSender.iconName);
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), kSender.desktopEntry);
    EXPECT_EQ(first.summary.toStdString(), notice.summary);
    EXPECT_EQ(first.body.toStdString(), notice.body);  // this service reads no markup
    // An action is a key and label pair; default is the key that the later signals name.
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开文件夹")}));
    EXPECT_TRUE(service.shown[1].actions.isEmpty());

    // Only the service's own signal for that notice runs its action, once.
    // A notice sent after signals comes back after them: something to wait
    // for.
    const auto sendAndWait = [&](DesktopNotices& through) {
        const std::size_t count = service.shown.size();
        through.send({"西游记：1 个文件下载失败", "", ""}, {});
        // Each use adds one notice, so it waits for the current count plus one.
        return PumpUntil([&] { return service.shown.size() == count + 1; });
    };
    QDBusConnection stranger = QDBusConnection::connectToBus(bus.address, QStringLiteral("stranger"));
    // Neither a stranger's signal nor the service's signal for another action key may run the
    // callback; 101 is the first notice the service received.
    SendSignal(stranger, "ActionInvoked", {101u, QStringLiteral("default")});
    SendSignal(serviceBus, "ActionInvoked", {101u, QStringLiteral("other")});
    ASSERT_TRUE(sendAndWait(notices));
    EXPECT_EQ(opened[1], 0);
    // Only the service's own default action for notice 101 runs the callback.
    SendSignal(serviceBus, "ActionInvoked", {101u, QStringLiteral("default")});
    EXPECT_TRUE(PumpUntil([&] { return opened[1] == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return !notices.awaitingAction(); })) << "its action chosen, it waits no more";
    // A repeat of the same signal must not run it again; opened is checked to still be 1 at the
    // end.
    SendSignal(serviceBus, "ActionInvoked", {101u, QStringLiteral("default")});
    ASSERT_TRUE(sendAndWait(notices));

    // A service that reads markup gets the body escaped; a closed notice's
    // action is forgotten.
    service.capabilities << QStringLiteral("body-markup");
    // A fresh sender is made after body-markup is added, and its notice is the fifth, numbered
    // 105.
    DesktopNotices marking = BusNotices(kSender, bus.address);
    marking.send(notice, [&] { ++opened[2]; });
    ASSERT_TRUE(PumpUntil([&] { return service.shown.size() == 5; }));
    EXPECT_EQ(service.shown[4].summary.toStdString(), notice.summary);
    // The literal tags and the entity already in the body are escaped again: <i> becomes &lt;i&gt;
    // and &amp; becomes &amp;amp;.
    EXPECT_EQ(service.shown[4].body.toStdString(), "第01集 &lt;i&gt;&amp;amp;&lt;/i&gt; 第02集");
    // NotificationClosed for 105 arrives before its ActionInvoked, so that action must not run;
    // the second argument is the close reason code.
    SendSignal(serviceBus, "NotificationClosed", {105u, 2u});
    SendSignal(serviceBus, "ActionInvoked", {105u, QStringLiteral("default")});
    ASSERT_TRUE(sendAndWait(marking));
    EXPECT_TRUE(PumpUntil([&] { return !marking.awaitingAction(); })) << "closed, it waits no more";
    // Final tally: the first notice, never shown, never ran; the second ran once; the closed one
    // never ran.
    EXPECT_EQ(opened[0], 0);
    EXPECT_EQ(opened[1], 1);
    EXPECT_EQ(opened[2], 0);

    // The sink captures this test's locals, so it is removed before they go out of scope; then
    // both extra connections leave the bus.
    SetTraceSinkForTesting({});
    serviceBus.unregisterService(kService);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

TEST(DesktopNoticesTest, RecorderKeepsNoticesAndTheirActions) {
    // NoticeRecorder needs no bus: Notices gives a sender that stores each notice along with its
    // callback.
    NoticeRecorder recorder;
    int opened = 0;
    recorder.Notices().send({"东方谜案：6 个文件已下载完成", "", "打开文件夹"}, [&] { ++opened; });
    std::vector<NoticeRecorder::Sent> sent = recorder.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].notice.summary, "东方谜案：6 个文件已下载完成");
    // The stored callback is the one given to send, so calling it increments opened.
    sent[0].onAction();
    EXPECT_EQ(opened, 1);
    // Take empties the record, so a second call finds nothing.
    EXPECT_TRUE(recorder.Take().empty());
}

}  // namespace

#include "DesktopNoticesTest.moc"

/*
 * Tests the tray update check against a loopback HTTP site that serves a GBK page built from the
 * fixture's `version` and `notes`. The test hooks answer each message box with a preset answer and
 * record shell opens instead of running them. Each test calls CheckForUpdateAt and then drains
 * what it caused with TakeMessageBoxCalls and TakeShellOpens. Two tests set no answer, so a real
 * QMessageBox appears; a QTimer polling the active modal widget reads it and clicks No. A last
 * test checks which addresses OpenWithShell lets through.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Check.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Shell.h"
#include "tests/support/FailingPages.h"
#include "tests/support/LoopbackSite.h"
#include "update/gui/TrayUpdateCheck.h"

namespace {

// A button's caption without its mnemonic: "是(&Y)" reads 是.
QString VisibleText(QString caption) {
    // Drops a parenthesised mnemonic such as "(&Y)" first; the next line then removes any
    // remaining "&" marker, so "&No" reads "No".
    caption.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return caption.remove(u'&');
}

const std::string kDownload = "http://127.0.0.1/files/mochuan-setup.exe";

// The author's page in GBK, offering `version`; a decoy outside the block.
std::string UpdatePageOf(const std::string& version, const std::string& notes) {
    // The fields follow one another with no separator and the notes run up to 结束; the UTF-8
    // literal is converted so the site sends GBK bytes.
    return Utf8ToAnsi("<html>旧的：新版本=9.9\n/////\n新版本=" + version + "下载地址=" + kDownload +
                      "更新说明=" + notes + "结束\n/////\n</html>");
}

class UpdateCheckGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures `this` and reads `version` and `notes` on each request, so a test
        // may set them after SetUp and before its check.
        site.Server().Get("/update", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(UpdatePageOf(version, notes), "text/plain");
        });
        // ASSERT_TRUE in SetUp stops the test before any check runs against a site that never
        // started.
        ASSERT_TRUE(site.Start());
        SetShellOpensRecordedForTesting(true);
        // Draining here discards shell opens and message boxes left by earlier tests, so each test
        // sees only its own.
        TakeShellOpens();
        TakeMessageBoxCalls();
    }
    void TearDown() override {
        site.Stop();
        SetShellOpensRecordedForTesting(false);
        // Clearing the answer keeps a later test from inheriting this test's preset answer.
        SetMessageBoxAnswerForTesting(std::nullopt);
    }

    // The answer has to be set before the check, because the box is shown during CheckForUpdateAt.
    void Check(MessageAnswer answer) {
        SetMessageBoxAnswerForTesting(answer);
        CheckForUpdateAt(site.Base() + "/update");
    }

    LoopbackSite site;
    std::string version;
    // The default notes contain CRLF line ends; the expected question text shows that they pass
    // through unchanged.
    std::string notes = "修正翻页\r\n增加高清";
};

TEST_F(UpdateCheckGuiTest, NewerVersionAsksAndOpensTheAddressOnlyOnYes) {
    version = "1.1";
    // Both answers run in one test; each iteration drains its own box and opens, so results do not
    // carry over between them.
    for (MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
        Check(answer);
        const std::vector<MessageBoxCall> shown = TakeMessageBoxCalls();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(shown[0].title), "发现新版本");
        // The expected text gives the running program's version as 1.0.
        EXPECT_EQ(AnsiToUtf8(shown[0].text),
                  "当前版本：1.0\r\n新版本：1.1\r\n更新说明：修正翻页\r\n增加高清\r\n是否下载新版本");
        EXPECT_EQ(shown[0].icon, MessageIcon::None);
        EXPECT_EQ(shown[0].buttons, MessageButtons::YesNo);
        const std::vector<Text> opened = TakeShellOpens();
        if (answer == MessageAnswer::Yes)
            EXPECT_EQ(opened, std::vector<Text>{kDownload});
        else
            EXPECT_TRUE(opened.empty());
    }
}

// An offered version equal to the current one gives an Ok box with no question, and nothing is
// opened.
TEST_F(UpdateCheckGuiTest, SameVersionSaysNothingWasPublished) {
    version = "1.0";
    Check(MessageAnswer::Ok);
    const std::vector<MessageBoxCall> shown = TakeMessageBoxCalls();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(shown[0].text), "作者没有发布新版本");
    EXPECT_EQ(AnsiToUtf8(shown[0].title), "检查更新");
    EXPECT_EQ(shown[0].icon, MessageIcon::None);
    EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
    EXPECT_TRUE(TakeShellOpens().empty());
}

// "No new version" would be a guess when the page never came.
TEST_F(UpdateCheckGuiTest, PageThatCannotBeFetchedSaysTheServerWasNotReached) {
    const FailingPages failing;
    // SCOPED_TRACE labels any failure with the name of the failing case, since all cases share one
    // set of expectations.
    for (const FailingFetch& c : failing.Cases("/update")) {
        SCOPED_TRACE(c.name);
        // The answer is set again on every iteration, before each check.
        SetMessageBoxAnswerForTesting(MessageAnswer::Ok);
        CheckForUpdateAt(c.address);
        const std::vector<MessageBoxCall> shown = TakeMessageBoxCalls();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(shown[0].text), "无法连接更新服务器，请稍后再试");
        EXPECT_EQ(AnsiToUtf8(shown[0].title), "检查更新");
        EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
        EXPECT_TRUE(TakeShellOpens().empty());
    }
}

// The real box, with Qt's own buttons in the program's language whatever the
// locale of the machine running the test.
TEST_F(UpdateCheckGuiTest, TheQuestionsButtonsReadYesAndNoInChinese) {
    version = "1.1";
    // No preset answer, so the real box is shown and CheckForUpdateAt blocks in its event loop,
    // where the timer still fires.
    SetMessageBoxAnswerForTesting(std::nullopt);
    QStringList buttons;
    QString title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer polls every 20 ms and does nothing until the box has appeared.
        if (!box)
            return;
        title = box->windowTitle();
        for (QAbstractButton* button : box->buttons())
            buttons << VisibleText(button->text());
        // Clicking No closes the box and lets CheckForUpdateAt return; nothing should be opened
        // afterwards.
        box->button(QMessageBox::No)->click();
    });
    poll.start(20);
    CheckForUpdateAt(site.Base() + "/update");
    EXPECT_EQ(title.toStdString(), "发现新版本");
    // Sorting makes the comparison independent of the order in which the buttons are laid out.
    buttons.sort();
    EXPECT_EQ(buttons.join(u'|').toStdString(), "否|是");
    EXPECT_TRUE(TakeShellOpens().empty());
}

// Notes as long as the page may be: the question still fits the screen, its
// buttons on it, and the notes are cut at a line's end.
TEST_F(UpdateCheckGuiTest, NotesLongerThanTheScreenLeaveTheQuestionOnIt) {
    version = "1.1";
    notes.clear();
    // 20000 numbered lines give notes far taller than any screen.
    for (int line = 1; line <= 20000; ++line)
        notes += "修正第 " + std::to_string(line) + " 处\r\n";
    SetMessageBoxAnswerForTesting(std::nullopt);
    QRect box;
    QRect no;
    QString text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown)
            return;
        // frameGeometry includes the window frame, so the whole window must fit in the available
        // screen area.
        box = shown->frameGeometry();
        QAbstractButton* button = shown->button(QMessageBox::No);
        // The button's position is mapped to global coordinates so it can be compared with the
        // screen geometry.
        no = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        text = shown->text();
        button->click();
    });
    poll.start(20);
    CheckForUpdateAt(site.Base() + "/update");
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(box));
    EXPECT_TRUE(screen.contains(no));
    EXPECT_TRUE(text.startsWith(QStringLiteral("当前版本：1.0\r\n新版本：1.1\r\n更新说明：修正第 1 处\r\n")));
    // An ending of " 处\r\n……" shows the cut falls after a whole line, followed by an ellipsis; the
    // last 20 characters are printed on failure.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" 处\r\n……"))) << text.right(20).toStdString();
    EXPECT_TRUE(TakeShellOpens().empty());
}

TEST_F(UpdateCheckGuiTest, RunsOnTheGuiThreadOnly) {
    // The rule is only enforced when BrokenRulesAbort reports that broken rules abort; otherwise
    // the test is skipped.
    if (!BrokenRulesAbort())
        GTEST_SKIP() << "built with MOCHUAN_CHECKS off";
    // The threadsafe style runs the death test in a freshly started process, which is needed when
    // the process already has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Called from a plain std::thread, the check must abort with the rule's message.
    EXPECT_DEATH(std::thread([this] { CheckForUpdateAt(site.Base() + "/update"); }).join(),
                 "broken rule: GUI-only code runs on the GUI thread");
}

TEST(ShellTest, OpensOnlyWebAddresses) {
    SetShellOpensRecordedForTesting(true);
    TakeShellOpens();
    const std::vector<std::pair<std::string, bool>> cases{
        {"http://example.com/a", true},
        {"HTTPS://example.com/a", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"http:/one-slash", false},
        {"", false},
        {" http://lead.space/", false},
    };
    for (const auto& [address, opened] : cases) {
        OpenWithShell(address);
        EXPECT_EQ(TakeShellOpens().size(), opened ? 1u : 0u) << address;
    }
    // There is no fixture here, so the test switches recording off itself.
    SetShellOpensRecordedForTesting(false);
}

}  // namespace

/*
 * Checks where windows open and at what size. PlaceWindowFrame is tried against a fixed screen
 * rectangle, and NormalSizeRecord is fed the event orders a window system may report. Real widgets
 * are opened over a shown, active opener to see that dialogs, plain windows and message boxes land
 * centred over the window in front and inside the available screen. CloseWhenShown polls for the
 * modal window, so a blocking exec can be inspected and then dismissed. The KeptSize tests give
 * each test its own config home, so sizes saved through KeepWindowSize stay within that test.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/KeptWindowSizes.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ModalDialog.h"
#include "platform/gui/WindowPlacement.h"
#include "tests/support/TempFolder.h"
#include "tests/support/gui/GuiEvents.h"

namespace {

TEST(WindowPlacement, AFrameOpensCentredOverItsOpenerAndWhollyOnTheScreen) {
    // A 1280 x 800 screen less a 24-pixel panel at its top.
    const QRect screen(0, 24, 1280, 776);
    // First case: a 436 x 462 frame over (50, 50, 637, 436) goes to x = 50 + (637 - 436) / 2 = 150
    // and y = 50 + (436 - 462) / 2 = 37, already on the screen. In "moved up", a 760-tall frame at
    // y 50 would end at 810, past the bottom at 24 + 776 = 800, so y becomes 800 - 760 = 40. A
    // frame larger than the screen goes to its top-left corner, (0, 24).
    const struct {
        const char* name;
        QSize frame;
        QRect over;
        QPoint place;
    } cases[] = {
        {"centred over its opener", {436, 462}, {50, 50, 637, 436}, {150, 37}},
        {"an opener near the bottom", {376, 251}, {600, 600, 331, 287}, {578, 549}},
        {"an opener near the right", {640, 480}, {1000, 100, 331, 287}, {640, 24}},
        {"an opener partly off the screen", {331, 287}, {-200, -100, 331, 287}, {0, 24}},
        {"centred on the screen", {766, 448}, screen, {257, 188}},
        {"its own place kept", {637, 436}, {50, 50, 637, 436}, {50, 50}},
        {"its own place moved up onto the screen", {1000, 760}, {50, 50, 1000, 760}, {50, 40}},
        {"too wide and too tall", {1400, 900}, screen, {0, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint place = PlaceWindowFrame(c.frame, c.over, screen);
        EXPECT_EQ(place, c.place);
    }
}

TEST(WindowPlacement, TheNormalSizeOutlivesMaximisingWhicheverTheWindowSystemReportsFirst) {
    // Starting from the layout size, the record must end with the last size the window had while
    // not maximised, whichever of the state change and the screen-sized resize is reported first.
    // In "the resize first", a 1280 x 781 resize still marked unmaximised arrives before the state
    // change, and 900 x 600 must still be kept.
    const QSize layout(631, 408);
    const QSize normal(900, 600);
    const QSize screen(1280, 781);
    const auto none = Qt::WindowNoState;
    const auto maximised = Qt::WindowMaximized;
    const struct {
        const char* name;
        std::function<void(NormalSizeRecord&)> events;
        QSize normal;
        bool maximised;
    } cases[] = {
        {"resized by hand", [&](NormalSizeRecord& r) { r.Resized(normal, none); }, normal, false},
        {"maximised, the state first",
         [&](NormalSizeRecord& r) {
             r.Resized(normal, none);
             r.StateChanged(normal, maximised);
             r.Resized(screen, maximised);
         },
         normal, true},
        {"maximised, the resize first",
         [&](NormalSizeRecord& r) {
             r.Resized(normal, none);
             r.Resized(screen, none);
             r.StateChanged(screen, maximised);
             r.Resized(screen, maximised);
         },
         normal, true},
        {"maximised at once",
         [&](NormalSizeRecord& r) {
             r.StateChanged(layout, maximised);
             r.Resized(screen, maximised);
         },
         layout, true},
        {"back from maximised, the state first",
         [&](NormalSizeRecord& r) {
             r.Resized(normal, none);
             r.Resized(screen, none);
             r.StateChanged(screen, maximised);
             r.StateChanged(screen, none);
             r.Resized(normal, none);
         },
         normal, false},
        {"back from maximised, the resize first",
         [&](NormalSizeRecord& r) {
             r.Resized(normal, none);
             r.StateChanged(normal, maximised);
             r.Resized(screen, maximised);
             r.Resized(normal, maximised);
             r.StateChanged(normal, none);
         },
         normal, false},
        {"minimised while maximised",
         [&](NormalSizeRecord& r) {
             r.Resized(normal, none);
             r.StateChanged(normal, maximised);
             r.Resized(screen, maximised);
             // Minimising a maximised window keeps it counted as maximised, and its tiny minimised
             // size does not replace the normal size.
             r.StateChanged(screen, Qt::WindowMinimized);
             r.Resized({160, 24}, Qt::WindowMinimized);
         },
         normal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NormalSizeRecord record(layout);
        c.events(record);
        EXPECT_EQ(record.Normal(), c.normal);
        EXPECT_EQ(record.Maximised(), c.maximised);
    }
}

// Closes the modal window in front as soon as it shows, after `look`.
void CloseWhenShown(std::function<void(QWidget&)> look) {
    // The timer has no parent and deletes itself once it finds the modal window; it polls every 10
    // ms because the caller stays blocked in the modal loop until the window closes.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, look] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        look(*modal);
        // look runs before the window closes, so it sees the window while it is still shown; only
        // a QDialog is rejected here.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    poll->start(10);
}

class WindowOpening : public ::testing::Test {
protected:
    void SetUp() override {
        // The opener is shown and active before each test, so there is a window in front for
        // dialogs and boxes to centre over.
        opener.setGeometry(60, 80, 631, 408);
        opener.show();
        opener.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    }
    QRect Screen() const { return opener.screen()->availableGeometry(); }
    // Centred, give or take the rounding of an odd size.
    static void ExpectCentredOver(QRect frame, const QWidget& window) {
        // A Manhattan distance of at most 2 between the centres allows a pixel of rounding on each
        // axis when the sizes differ by an odd amount.
        EXPECT_LE((frame.center() - window.frameGeometry().center()).manhattanLength(), 2)
            << frame.x() << "," << frame.y();
    }

    QWidget opener;
};

TEST_F(WindowOpening, DialogsAndWindowsOpenCentredOverTheWindowInFront) {
    QDialog detail;
    detail.setFixedSize(430, 434);
    QRect shown;
    // The frame is captured while the dialog is up, because it has closed by the time
    // ExecModalDialog returns.
    CloseWhenShown([&](QWidget& modal) { shown = modal.frameGeometry(); });
    ExecModalDialog(detail);
    ExpectCentredOver(shown, opener);

    // The dialog took activation, so the opener is made active again before ActiveOpener is asked
    // for the window in front.
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    QWidget text;
    text.resize(370, 223);
    OpenOnScreen(text, ActiveOpener());
    text.show();
    ExpectCentredOver(text.frameGeometry(), opener);
    // Shown again later, it stays where it was moved to.
    text.hide();
    text.move(5, 5);
    text.show();
    EXPECT_EQ(text.pos(), QPoint(5, 5));
}

TEST_F(WindowOpening, AWindowWithoutOpenerKeepsItsPlaceOrIsCentredButStaysOnTheScreen) {
    QWidget placed;
    placed.resize(631, 408);
    // A 631-wide window starting 100 pixels from the right edge would run past it; opening without
    // an opener moves it left until its frame ends at that edge, and keeps its y of 50.
    placed.move(Screen().right() - 100, 50);
    OpenOnScreen(placed, nullptr);
    placed.show();
    EXPECT_EQ(placed.frameGeometry().right(), Screen().right());
    EXPECT_EQ(placed.y(), 50);

    QWidget downloads;
    downloads.resize(300, 200);
    // A window that was never moved is centred on the available screen instead.
    OpenOnScreen(downloads, nullptr);
    downloads.show();
    EXPECT_EQ(downloads.frameGeometry().center(), Screen().center());
}

TEST_F(WindowOpening, AMessageBoxOpensOverTheWindowInFrontAndNeverPastTheScreen) {
    // Long texts are cut and end with the double ellipsis; a short text is shown unchanged and
    // centred over the opener.
    const struct {
        const char* name;
        QString text;
        bool cut;
    } cases[] = {
        {"a short question", QStringLiteral("删除所选任务和下列文件？\n第01集.mp4"), false},
        {"ten thousand lines", QStringLiteral("第01集.mp4\n").repeated(10000), true},
        {"one endless line", QStringLiteral("很长的说明").repeated(100000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRect shown;
        QString text;
        CloseWhenShown([&](QWidget& box) {
            shown = box.frameGeometry();
            text = static_cast<QMessageBox&>(box).text();
        });
        // With no parent given, the box still has to open over the opener, which is the active
        // window.
        ShowMessageBoxOver(nullptr, c.text, QStringLiteral("下载任务"), MessageIcon::Question,
                           MessageButtons::OkCancel);
        // Every box fits inside the available screen, however long its text.
        EXPECT_TRUE(Screen().contains(shown)) << shown.height();
        EXPECT_EQ(text.endsWith(QStringLiteral("……")), c.cut);
        if (!c.cut) {
            EXPECT_EQ(text, c.text);
            ExpectCentredOver(shown, opener);
        }
    }
}

// A config home of the test's own, so sizes kept here reach no other test.
class KeptSize : public ::testing::Test {
protected:
    const TempHomeVariable configHome{"XDG_CONFIG_HOME"};
};

TEST_F(KeptSize, AKeptSizeLargerThanTheScreenOpensAsLargeAsTheScreenAllows) {
    // A saved size of 5000 x 4000 is read back when the window is set up and then limited to the
    // available screen size.
    ASSERT_TRUE(KeepWindowSize("big", {5000, 4000, false}));
    QWidget window;
    window.resize(631, 408);
    KeepWindowSizeAcrossRuns(window, "big");
    const QSize screen = window.screen()->availableGeometry().size();
    EXPECT_EQ(window.size(), screen);
}

TEST_F(KeptSize, NothingIsWrittenWhileTheWindowStaysAsItOpened) {
    {
        QWidget window;
        window.resize(631, 408);
        KeepWindowSizeAcrossRuns(window, "main");
        window.show();
        // The window is shown and its events drained, then it is destroyed at the end of the
        // block; its size never changed from the size it opened with, so nothing is saved.
        DrainEvents();
    }
    EXPECT_FALSE(ReadKeptWindowSize("main"));
}

}  // namespace

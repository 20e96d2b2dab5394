#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "download/gui/AddressWindow.h"
#include "download/gui/AddressWindowEvents.h"
#include "platform/Tasks.h"
#include "session/SessionState.h"

namespace {

// An address window as its creation leaves it, with three files listed the
// way its load lists them; the load itself never starts.
class AddressWindowKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSessionState();
        SetTaskStarterForTesting([](std::function<void()>) {});
        ConnectAddressWindowEvents(window);
        HandleAddressWindowCreated(window);
        for (const char* name : {"第01集", "第02集", "第03集"}) {
            auto* item = new QListWidgetItem(QString::fromUtf8(name));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            list()->addItem(item);
        }
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        list()->setFocus();
    }
    void TearDown() override { SetTaskStarterForTesting(nullptr); }

    QListWidget* list() { return window.选择列表框1; }
    std::string Ticks() {
        std::string ticks;
        for (int i = 0; i < list()->count(); ++i)
            ticks += list()->item(i)->checkState() == Qt::Checked ? 'x' : '.';
        return ticks;
    }

    AddressWindow window;
};

TEST_F(AddressWindowKeysTest, SpaceTicksTheCurrentFileAndCtrlADoesWhatSelectAllDoes) {
    list()->setCurrentRow(1);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(Ticks(), ".x.");
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(Ticks(), ".xx");
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(Ticks(), ".x.");

    // As a click on "全选": the box changes, and every file follows it.
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(window.选择框1->isChecked());
    EXPECT_EQ(Ticks(), "xxx");
    QTest::keyClick(window.选择框1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(window.选择框1->isChecked());
    EXPECT_EQ(Ticks(), "...");
}

TEST_F(AddressWindowKeysTest, TabGoesFromTheFilesToSelectAllAndBack) {
    QTest::keyClick(list(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.选择框1);
    QTest::keyClick(window.选择框1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list());
    // Space on the box is the box's own: it ticks every file.
    QTest::keyClick(list(), Qt::Key_Backtab);
    QTest::keyClick(window.选择框1, Qt::Key_Space);
    EXPECT_EQ(Ticks(), "xxx");
}

}  // namespace

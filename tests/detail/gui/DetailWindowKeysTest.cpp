#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "detail/gui/DetailWindow.h"

namespace {

// Tab walks the window top to bottom: the synopsis, then each format button
// on offer. The synopsis box is read-only, so Tab must not stay inside it.
TEST(DetailWindowKeys, TabGoesFromTheSynopsisThroughTheOfferedFormats) {
    DetailWindow window;
    window.图形按钮1->setEnabled(true);
    window.图形按钮3->setEnabled(true);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.编辑框1->setFocus();
    for (QWidget* next : std::initializer_list<QWidget*>{window.图形按钮1, window.图形按钮3, window.编辑框1}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

}  // namespace

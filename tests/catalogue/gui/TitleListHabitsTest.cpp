#include <QApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "catalogue/gui/CacheEntries.h"
#include "catalogue/gui/ListLoader.h"
#include "tests/support/gui/ListSiteFixture.h"

namespace {

// Titles as a hostile site may write them: markup, entities, and one far too
// long for the two lines a row shows.
const std::string kMarkup = "<b>粗体</b> & <img src=\"x\"> A&amp;B";
const std::string kLong = "很长的片名" + std::string(30, 'x') + "第二行以后被截去的部分还有很多很多字" + "<i>尾</i>";

class TitleListHabitsTest : public ListSiteFixture {
protected:
    void SetUp() override {
        ListSiteFixture::SetUp();
        site.Serve("/list/h/", ListPageHtml({{"第一部", "", "/detail/a.html"},
                                             {kMarkup, "", "/detail/b.html"},
                                             {kLong, "", "/detail/c.html"}},
                                            "共 3 条记录 ，共 1 页"));
        EnterListOf("/list/h/");
        LoadListPage();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(list()->count(), 3);
        list()->setFocus();
    }
    QListWidget* list() const { return window->超级列表框1; }
};

TEST_F(TitleListHabitsTest, EnterOpensTheCurrentTitleAsAClickDoes) {
    // The focus frame on the first row, nothing selected yet.
    list()->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    list()->clearSelection();
    QTest::keyClick(list(), Qt::Key_Return);
    QTest::keyClick(list(), Qt::Key_Right);
    QTest::keyClick(list(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(detailOpenings, (std::vector<Text>{"/detail/a.html", "/detail/b.html"}));
    EXPECT_EQ(list()->selectedItems(), QList<QListWidgetItem*>{list()->item(1)});

    // No current row: Enter opens nothing.
    list()->setCurrentItem(nullptr);
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(detailOpenings.size(), 2u);
}

TEST_F(TitleListHabitsTest, EachRowsTooltipShowsItsWholeTitleLiterally) {
    for (int row = 0; row < list()->count(); ++row) {
        QListWidgetItem* item = list()->item(row);
        SCOPED_TRACE(item->text().toStdString());
        // What the tooltip shows, read as the tooltip reads it.
        const QString tip = item->toolTip();
        ASSERT_TRUE(Qt::mightBeRichText(tip));
        QTextDocument shown;
        shown.setHtml(tip);
        EXPECT_EQ(shown.toPlainText(), item->text());

        // And it is the one the list pops up over the row.
        const QPoint at = list()->visualItemRect(item).center();
        QHelpEvent help(QEvent::ToolTip, at, list()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list()->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), tip);
        QToolTip::hideText();
    }
    EXPECT_EQ(list()->item(1)->text().toStdString(), kMarkup);
    EXPECT_EQ(list()->item(2)->text().toStdString(), kLong);

    // A row renamed later keeps a matching tooltip.
    list()->item(0)->setText(QStringLiteral("<u>改名</u>"));
    QTextDocument renamed;
    renamed.setHtml(list()->item(0)->toolTip());
    EXPECT_EQ(renamed.toPlainText(), QStringLiteral("<u>改名</u>"));
}

TEST_F(TitleListHabitsTest, TabVisitsTheControlsInLayoutOrder) {
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->树型框1->setFocus();
    const std::vector<QWidget*> order{window->超级列表框1, window->按钮1, window->按钮2, window->树型框1};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

}  // namespace

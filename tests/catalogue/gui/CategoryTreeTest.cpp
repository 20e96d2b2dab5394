/*
 * Checks the category tree and what choosing in it does. The tree holds 80 items in pre-order: two
 * bold, expanded roots, each with four collapsed group items of value 0, and leaves whose value is
 * a category id; CategoryTreeItem(tree, n) finds the n-th item in that order. ChooseCategory reads
 * the current item, sets the caption, category id and label and resets the page to 1; for a
 * category it also sets the list address, disables the tree and starts LoadListPage. A
 * double-click on the tree, on an item or in the empty area, acts as a choice while the tree is
 * enabled.
 */
#include <QTest>

#include <string>
#include <vector>

#include "catalogue/gui/CategoryChoice.h"
#include "catalogue/gui/CategoryTree.h"
#include "catalogue/gui/ListLoader.h"
#include "net/SiteAddresses.h"
#include "platform/gui/TextEdge.h"
#include "tests/support/gui/AppFixture.h"

namespace {

// One tree item as expected: its text, stored value, image index, boldness, expansion and depth
// counted in parents.
struct Expected {
    std::string text;
    int value;
    int image;
    bool bold;
    bool expanded;
    int depth;
};

void AddGroup(std::vector<Expected>& out, const char* group, int groupImage, int leafImage,
              std::vector<std::pair<int, const char*>> leaves) {
    // A group has value 0 and is bold and collapsed at depth 1; its leaves sit at depth 2 with one
    // shared image index.
    out.push_back({group, 0, groupImage, true, false, 1});
    for (auto& [id, label] : leaves)
        out.push_back({label, id, leafImage, false, false, 2});
}

std::vector<Expected> ExpectedTree() {
    std::vector<Expected> items;
    // The roots carry the ids 101 and 102 and are the only expanded items.
    items.push_back({"电影", 101, 12, true, true, 0});
    // Movie type ids jump from 13 to 15, so 14 has no tree item.
    AddGroup(items, "类型", 13, 13,
             {{1, "动作"},
              {2, "喜剧"},
              {3, "爱情"},
              {4, "科幻"},
              {5, "恐怖"},
              {6, "战争"},
              {7, "剧情"},
              {8, "惊悚"},
              {9, "魔幻"},
              {10, "灾难"},
              {11, "动画"},
              {12, "犯罪"},
              {13, "记录"}});
    AddGroup(items, "年代", 14, 14,
             {{15, "2011"},
              {16, "2010"},
              {17, "2009"},
              {18, "2008"},
              {19, "2007"},
              {20, "2006"},
              {21, "2005"},
              {22, "2004"},
              {23, "2003"},
              {24, "更早"}});
    AddGroup(items, "地区", 15, 15, {{25, "港台"}, {26, "欧美"}, {27, "日韩"}, {28, "大陆"}, {29, "其他"}});
    AddGroup(items, "语言", 16, 16,
             {{30, "国语"}, {31, "英语"}, {32, "韩语"}, {33, "日语"}, {34, "粤语"}, {35, "泰语"}});
    items.push_back({"电视剧", 102, 4, true, true, 0});
    // Series groups use a different image for the group than for its leaves, unlike movie groups.
    AddGroup(items, "类型", 0, 1,
             {{36, "偶像"},
              {37, "都市"},
              {38, "爱情"},
              {39, "家庭"},
              {40, "历史"},
              {41, "古装"},
              {42, "武侠"},
              {43, "神话"},
              {44, "谍战"},
              {45, "警匪"},
              {46, "军事"},
              {47, "悬疑"},
              {48, "剧情"},
              {49, "动作"},
              {50, "喜剧"}});
    AddGroup(items, "年代", 3, 8,
             {{51, "2011"},
              {52, "2010"},
              {53, "2009"},
              {54, "2008"},
              {55, "2007"},
              {56, "2006"},
              {57, "2005"},
              {58, "2004"},
              {59, "2003"},
              {60, "更早"}});
    AddGroup(items, "地区", 7, 9, {{61, "港台"}, {62, "美剧"}, {63, "韩剧"}, {64, "大陆"}, {65, "其他"}});
    AddGroup(items, "语言", 10, 11,
             {{66, "国语"}, {67, "英语"}, {68, "韩语"}, {69, "日语"}, {70, "粤语"}, {71, "泰语"}});
    return items;
}

int Depth(QTreeWidgetItem* item) {
    int depth = 0;
    for (; item->parent(); item = item->parent())
        ++depth;
    return depth;
}

using CategoryTreeContents = AppFixture;

TEST_F(CategoryTreeContents, HoldsTheEightyItemsInPreOrder) {
    QTreeWidget* tree = window->树型框1;
    const std::vector<Expected> expected = ExpectedTree();
    // 2 roots, 8 groups and 70 leaves (34 movie, 36 series) make 80.
    ASSERT_EQ(expected.size(), 80u);
    for (int n = 0; n < 80; ++n) {
        SCOPED_TRACE(n);
        QTreeWidgetItem* item = CategoryTreeItem(tree, n);
        ASSERT_NE(item, nullptr);
        const Expected& e = expected[static_cast<size_t>(n)];
        EXPECT_EQ(item->text(0).toStdString(), e.text);
        EXPECT_EQ(item->data(0, kItemValueRole).toInt(), e.value);
        EXPECT_EQ(item->data(0, kImageIndexRole).toInt(), e.image);
        EXPECT_FALSE(item->icon(0).isNull());
        // The selected image index equals the image index: the same picture.
        EXPECT_EQ(item->icon(0).pixmap(16, QIcon::Selected).toImage(),
                  item->icon(0).pixmap(16, QIcon::Normal).toImage());
        EXPECT_EQ(item->font(0).bold(), e.bold);
        EXPECT_EQ(item->isExpanded(), e.expanded);
        EXPECT_EQ(Depth(item), e.depth);
        EXPECT_FALSE(item->flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    }
    // Index 80 is one past the last item and gives nullptr.
    EXPECT_EQ(CategoryTreeItem(tree, 80), nullptr);
    EXPECT_FALSE(tree->rootIsDecorated());
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
}

struct ChoiceCase {
    int item;
    int categoryId;
    const char* categoryLabel;
    const char* listPath;  // nullptr: ListAddress stays as it was
    const char* caption;
};

using CategoryChoice = AppFixture;

TEST_F(CategoryChoice, RecordsTheItemAndStartsTheLoadForACategory) {
    // Indices follow pre-order: 38 is the last movie leaf, 39 the series root, 69 the second leaf
    // of the series region group, 73 the series language group.
    const ChoiceCase cases[] = {
        {0, 101, "电影", "/movie/", "当前项目：电影"},
        {39, 102, "电视剧", "/tv/", "当前项目：电视剧"},
        {2, 1, "电影动作", "/list/1/7/", "当前项目：动作"},
        {38, 35, "电影泰语", "/list/1/language,/tl,/", "当前项目：泰语"},
        {79, 71, "电视剧泰语", "/list/2/language,/tl,/", "当前项目：泰语"},
        {69, 62, "电视剧美剧", "/list/2/om/", "当前项目：美剧"},
        {1, 0, "类型", nullptr, "当前项目：类型"},
        {73, 0, "语言", nullptr, "当前项目：语言"},
    };
    // ListAddress and CurrentPage are set before each case so a group choice can be seen to leave
    // the address and still set the page to 1.
    const Text before = "http://earlier/list";
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.item);
        started.clear();
        window->树型框1->setEnabled(true);
        window->透明标签1->setText(QStringLiteral("page label"));
        WithSession([&](SessionState& s) {
            s.ListAddress = before;
            s.CurrentPage = 7;
        });
        window->树型框1->setCurrentItem(CategoryTreeItem(window->树型框1, c.item));

        ChooseCategory();

        EXPECT_EQ(window->透明标签4->text().toStdString(), c.caption);
        WithSession([&](SessionState& s) {
            EXPECT_EQ(s.CurrentPage, 1);
            EXPECT_EQ(s.CategoryId, c.categoryId);
            EXPECT_EQ(s.CategoryLabel, Ansi(c.categoryLabel));
            // A group keeps the earlier list address; a category gets the site base plus its path.
            EXPECT_EQ(s.ListAddress, c.listPath ? SiteBase() + c.listPath : before);
        });
        const bool category = c.listPath != nullptr;
        EXPECT_EQ(CountStarted(&LoadListPage), category ? 1 : 0);
        // A category disables the tree and puts the loading text in the page label; a group leaves
        // both as they were.
        EXPECT_EQ(window->树型框1->isEnabled(), !category);
        EXPECT_EQ(window->透明标签1->text().toStdString(), category ? "正在加载数据......" : "page label");
    }
}

TEST_F(CategoryChoice, WithoutACurrentItemLoadsNothing) {
    window->树型框1->setCurrentItem(nullptr);
    WriteSession(&SessionState::CategoryId, 101);
    // The stale id 101 is cleared to 0 even though nothing loads.
    ChooseCategory();
    EXPECT_EQ(window->透明标签4->text().toStdString(), "当前项目：");
    EXPECT_EQ(ReadSession(&SessionState::CategoryId), 0);
    EXPECT_EQ(CountStarted(&LoadListPage), 0);
    EXPECT_TRUE(window->树型框1->isEnabled());
}

TEST_F(CategoryChoice, DoubleClickInTheEmptyAreaActsOnTheCurrentItem) {
    window->show();
    QTreeWidget* tree = window->树型框1;
    tree->setCurrentItem(CategoryTreeItem(tree, 39));
    // Near the viewport's bottom, below the rows shown, so the double-click hits no item.
    const QPoint empty(20, tree->viewport()->height() - 10);
    ASSERT_EQ(tree->itemAt(empty), nullptr);

    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, empty);

    // Item 39 is the series root, id 102, and exactly one load starts.
    EXPECT_EQ(ReadSession(&SessionState::CategoryId), 102);
    EXPECT_EQ(CountStarted(&LoadListPage), 1);
}

TEST_F(CategoryChoice, DoubleClickOnTheTreeWhileALoadHasDisabledItStartsNothing) {
    window->show();
    QTreeWidget* tree = window->树型框1;
    tree->setCurrentItem(CategoryTreeItem(tree, 39));
    WithSession([](SessionState& s) {
        s.CategoryId = 101;
        s.CurrentPage = 3;
    });
    // A disabled tree takes no double-click, so the session keeps id 101 and page 3.
    tree->setEnabled(false);

    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                       tree->visualItemRect(CategoryTreeItem(tree, 39)).center());

    EXPECT_EQ(ReadSession(&SessionState::CategoryId), 101);
    EXPECT_EQ(ReadSession(&SessionState::CurrentPage), 3);
    EXPECT_EQ(CountStarted(&LoadListPage), 0);
}

TEST_F(CategoryChoice, DoubleClickOnAnItemChoosesThatItem) {
    window->show();
    QTreeWidget* tree = window->树型框1;
    tree->setCurrentItem(CategoryTreeItem(tree, 0));
    const QRect row = tree->visualItemRect(CategoryTreeItem(tree, 39));

    // A real double-click starts with a press, which makes the item current.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());

    // The press moved the current item from the movie root to the series root, so the double-click
    // chooses id 102.
    EXPECT_EQ(ReadSession(&SessionState::CategoryId), 102);
    EXPECT_EQ(ReadSession(&SessionState::CategoryLabel), Ansi("电视剧"));
}

}  // namespace

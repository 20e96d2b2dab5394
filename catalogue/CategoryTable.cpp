/*
 * Holds the fixed category table and the lookups over it. Each row pairs an id with its kind, tree
 * group, label, list path and whether the tree shows it. FindCategory scans the rows by id, while
 * IsRootCategory and KindOfCategory decide from the id alone without reading the table, so both
 * must be kept in step with it by hand. CacheFileBaseName joins the kind's GBK label with the
 * row's label to give the name under which PrepareDataDirectoryAt creates a category's cache file,
 * the writes fill it and a clicked title is looked up in it.
 */
#include "catalogue/CategoryTable.h"

#include <array>

namespace {

// Row order matters: CategoryTable hands the rows out in this order, and the start-up creates
// missing cache files in it. Ids must stay unique, since FindCategory returns the first row that
// matches. Labels repeat across the two kinds (爱情 is both 3 and 38, 2011 both 15 and 51), yet
// their files stay apart because the base name puts the kind's label first. The array size has to
// match the rows listed here.
constexpr std::array<CategoryRow, 73> kRows{{
    {101, CategoryKind::Movie, "", "电影", "/movie/", true},
    {1, CategoryKind::Movie, "类型", "动作", "/list/1/7/", true},
    {2, CategoryKind::Movie, "类型", "喜剧", "/list/1/8/", true},
    {3, CategoryKind::Movie, "类型", "爱情", "/list/1/9/", true},
    {4, CategoryKind::Movie, "类型", "科幻", "/list/1/10/", true},
    {5, CategoryKind::Movie, "类型", "恐怖", "/list/1/11/", true},
    {6, CategoryKind::Movie, "类型", "战争", "/list/1/12/", true},
    {7, CategoryKind::Movie, "类型", "剧情", "/list/1/13/", true},
    {8, CategoryKind::Movie, "类型", "惊悚", "/list/1/6/", true},
    {9, CategoryKind::Movie, "类型", "魔幻", "/list/1/45/", true},
    {10, CategoryKind::Movie, "类型", "灾难", "/list/1/47/", true},
    {11, CategoryKind::Movie, "类型", "动画", "/list/1/46/", true},
    {12, CategoryKind::Movie, "类型", "犯罪", "/list/1/95/", true},
    {13, CategoryKind::Movie, "类型", "记录", "/list/1/101/", true},
    {14, CategoryKind::Movie, "类型", "微电影", "/list/1/139/", false},
    {15, CategoryKind::Movie, "年代", "2011", "/list/1/2011/", true},
    {16, CategoryKind::Movie, "年代", "2010", "/list/1/2010/", true},
    {17, CategoryKind::Movie, "年代", "2009", "/list/1/2009/", true},
    {18, CategoryKind::Movie, "年代", "2008", "/list/1/2008/", true},
    {19, CategoryKind::Movie, "年代", "2007", "/list/1/2007/", true},
    {20, CategoryKind::Movie, "年代", "2006", "/list/1/2006/", true},
    {21, CategoryKind::Movie, "年代", "2005", "/list/1/2005/", true},
    {22, CategoryKind::Movie, "年代", "2004", "/list/1/2004/", true},
    {23, CategoryKind::Movie, "年代", "2003", "/list/1/2003/", true},
    {24, CategoryKind::Movie, "年代", "更早", "/list/1/gz/", true},
    {25, CategoryKind::Movie, "地区", "港台", "/list/1/gt/", true},
    {26, CategoryKind::Movie, "地区", "欧美", "/list/1/om/", true},
    {27, CategoryKind::Movie, "地区", "日韩", "/list/1/rh/", true},
    {28, CategoryKind::Movie, "地区", "大陆", "/list/1/dl/", true},
    {29, CategoryKind::Movie, "地区", "其他", "/list/1/qt/", true},
    {30, CategoryKind::Movie, "语言", "国语", "/list/1/language,/cn,/", true},
    {31, CategoryKind::Movie, "语言", "英语", "/list/1/language,/en,/", true},
    {32, CategoryKind::Movie, "语言", "韩语", "/list/1/language,/kr,/", true},
    {33, CategoryKind::Movie, "语言", "日语", "/list/1/language,/jp,/", true},
    {34, CategoryKind::Movie, "语言", "粤语", "/list/1/language,/ct,/", true},
    {35, CategoryKind::Movie, "语言", "泰语", "/list/1/language,/tl,/", true},
    {102, CategoryKind::Series, "", "电视剧", "/tv/", true},
    {36, CategoryKind::Series, "类型", "偶像", "/list/2/16/", true},
    {37, CategoryKind::Series, "类型", "都市", "/list/2/48/", true},
    {38, CategoryKind::Series, "类型", "爱情", "/list/2/49/", true},
    {39, CategoryKind::Series, "类型", "家庭", "/list/2/50/", true},
    {40, CategoryKind::Series, "类型", "历史", "/list/2/15/", true},
    {41, CategoryKind::Series, "类型", "古装", "/list/2/92/", true},
    {42, CategoryKind::Series, "类型", "武侠", "/list/2/17/", true},
    {43, CategoryKind::Series, "类型", "神话", "/list/2/51/", true},
    {44, CategoryKind::Series, "类型", "谍战", "/list/2/52/", true},
    {45, CategoryKind::Series, "类型", "警匪", "/list/2/53/", true},
    {46, CategoryKind::Series, "类型", "军事", "/list/2/103/", true},
    {47, CategoryKind::Series, "类型", "悬疑", "/list/2/109/", true},
    {48, CategoryKind::Series, "类型", "剧情", "/list/2/107/", true},
    {49, CategoryKind::Series, "类型", "动作", "/list/2/111/", true},
    {50, CategoryKind::Series, "类型", "喜剧", "/list/2/115/", true},
    {51, CategoryKind::Series, "年代", "2011", "/list/2/2011/", true},
    {52, CategoryKind::Series, "年代", "2010", "/list/2/2010/", true},
    {53, CategoryKind::Series, "年代", "2009", "/list/2/2009/", true},
    {54, CategoryKind::Series, "年代", "2008", "/list/2/2008/", true},
    {55, CategoryKind::Series, "年代", "2007", "/list/2/2007/", true},
    {56, CategoryKind::Series, "年代", "2006", "/list/2/2006/", true},
    {57, CategoryKind::Series, "年代", "2005", "/list/2/2005/", true},
    {58, CategoryKind::Series, "年代", "2004", "/list/2/2004/", true},
    {59, CategoryKind::Series, "年代", "2003", "/list/2/2003/", true},
    {60, CategoryKind::Series, "年代", "更早", "/list/2/gz/", true},
    {61, CategoryKind::Series, "地区", "港台", "/list/2/gt/", true},
    {62, CategoryKind::Series, "地区", "美剧", "/list/2/om/", true},
    {63, CategoryKind::Series, "地区", "韩剧", "/list/2/rh/", true},
    {64, CategoryKind::Series, "地区", "大陆", "/list/2/dl/", true},
    {65, CategoryKind::Series, "地区", "其他", "/list/2/qt/", true},
    {66, CategoryKind::Series, "语言", "国语", "/list/2/language,/cn,/", true},
    {67, CategoryKind::Series, "语言", "英语", "/list/2/language,/en,/", true},
    {68, CategoryKind::Series, "语言", "韩语", "/list/2/language,/kr,/", true},
    {69, CategoryKind::Series, "语言", "日语", "/list/2/language,/jp,/", true},
    {70, CategoryKind::Series, "语言", "粤语", "/list/2/language,/ct,/", true},
    {71, CategoryKind::Series, "语言", "泰语", "/list/2/language,/tl,/", true},
}};

}  // namespace

// A view over the static array. It stays valid for the whole program, and nothing is copied.
std::span<const CategoryRow> CategoryTable() { return kRows; }

// A linear scan of the 73 rows that returns a pointer into static storage, so callers may keep it.
// For example, FindCategory(36) gives the series row 偶像, and FindCategory(0) gives nullptr.
const CategoryRow* FindCategory(int id) {
    for (const CategoryRow& row : kRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Tested by id only, not by the row's empty group.
bool IsRootCategory(int id) { return id == 101 || id == 102; }

// Decided from id ranges rather than the table. Any id outside 101 and 1..35 counts as a series,
// including 0, negative ids and ids with no row such as 500. New rows outside these ranges need
// this test changed with them.
CategoryKind KindOfCategory(int id) {
    return (id == 101 || (id >= 1 && id <= 35)) ? CategoryKind::Movie : CategoryKind::Series;
}

// Any kind other than Movie gets the series label.
const Text& KindLabel(CategoryKind kind) { return kind == CategoryKind::Movie ? Ansi("电影") : Ansi("电视剧"); }

// For example, row 1 (movie, 动作) gives "电影动作", so its file is 电影动作.ini. Root 101 gives only "电影".
// The root test goes by id, so a root row's empty label is never appended.
Text CacheFileBaseName(const CategoryRow& row) {
    if (IsRootCategory(row.id))
        return KindLabel(row.kind);
    return KindLabel(row.kind) + Ansi(row.label);
}

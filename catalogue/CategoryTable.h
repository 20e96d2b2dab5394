#pragma once
// The fixed table of every category the program knows: its id, kind, group in
// the tree, label and list path on the site. It also names the cache files.

#include <span>

#include "text/Text.h"

enum class CategoryKind { Movie, Series };

struct CategoryRow {
    int id;
    CategoryKind kind;
    const char* group;     // UTF-8: "" for the two roots, else 类型 / 年代 / 地区 / 语言
    const char* label;     // UTF-8: the tree item's text
    const char* listPath;  // appended to SiteBase() for page 1
    bool inTree;           // 微电影 (14) has no tree item
};

// 73 rows: 101, 1..35, 102, 36..71 (also the order the cache files are made in).
std::span<const CategoryRow> CategoryTable();
// nullptr when the id has no row (0 for a group item, say).
const CategoryRow* FindCategory(int id);
bool IsRootCategory(int id);
// 101 and 1..35 are movies; every other id counts as a series.
CategoryKind KindOfCategory(int id);
// "电影" or "电视剧", in GBK.
const Text& KindLabel(CategoryKind kind);
// The cache file's name without ".ini", GBK: the kind's label for a root,
// else the kind's label followed by the category's label ("电影动作").
Text CacheFileBaseName(const CategoryRow& row);

#pragma once
// The files a question names, for a message box that must stay on the
// screen however many files were chosen, and however long their names.

#include <cstddef>
#include <string>
#include <vector>

// How many files a question names before it only counts them.
constexpr size_t kNamedFilesShown = 10;
// Characters of a name shown; a longer name keeps its beginning and its end.
constexpr size_t kNamedFileLength = 60;

// The names (UTF-8), one a line: all of them up to kNamedFilesShown, else the
// first kNamedFilesShown and a last line "等 N 个文件", N counting every file.
// A name longer than kNamedFileLength characters is cut in its middle, where
// "…" stands for what was left out. No line end after the last line.
std::string ListNamedFiles(const std::vector<std::string>& names);

#pragma once
// The category cache files: one INI file per category under the data folder,
// mapping each listed title to its detail page address, one section per list
// page ("P1", "P2", ...). These functions take their inputs as arguments; the
// handlers that read them from the session state sit on top.
//
// Paths here are native (UTF-8, "/"-separated). The drive root of the Windows
// program is the user's data home on this system.

#include <string>
#include <utility>
#include <vector>

#include "text/Text.h"

// The buffer the lookup reads a value into; a value keeps at most one byte
// less than this.
inline constexpr size_t kCacheValueBufferSize = 10240;

// The folder the cache files live in: the user's data home.
std::string FindDriveRoot();
// driveRoot + "/墨川手机视频/数据".
std::string DataDirectoryOf(const std::string& driveRoot);
// The cache file of a category's base name ("电影动作", GBK); empty when the
// name could not be a plain file name (empty, ".", "..", holding "/").
std::string CacheFilePathOf(const std::string& driveRoot, const Text& baseName);
// "P" + page.
Text CacheSectionName(int currentPage);

// Creates the data folder when missing, then every missing cache file, empty,
// in table order. Existing files, and folders in their place, stay untouched.
void PrepareDataDirectoryAt(const std::string& driveRoot);

// Records title -> detailAddress in the page's section of the category's file.
// Nothing happens for an id without a table row. The data folder is created
// when missing, since the first list load can run before the start-up
// preparation has made it. An address is kept up to its first line break.
// Failures are silent.
void WriteCacheEntryAt(const std::string& driveRoot, int categoryId, int currentPage, const Text& title,
                       const Text& detailAddress);
// The same for several titles of one page, in order, in one rewrite of the
// file (one flush to disk instead of one per title).
void WriteCacheEntriesAt(const std::string& driveRoot, int categoryId, int currentPage,
                         const std::vector<std::pair<Text, Text>>& titlesAndAddresses);
// The same, handed to the cache writer (catalogue/CacheWriter.h): returns at
// once; the entries reach the file shortly after, and lookups find them
// meanwhile.
void QueueCacheEntriesAt(const std::string& driveRoot, int categoryId, int currentPage,
                         const std::vector<std::pair<Text, Text>>& titlesAndAddresses);

// The detail address recorded for title on that page of the file named by
// categoryLabel, queued entries included; empty when anything is missing. At
// most 10239 bytes.
Text ReadCacheEntryAt(const std::string& driveRoot, const Text& categoryLabel, int currentPage, const Text& title);

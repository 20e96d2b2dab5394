#include "catalogue/CacheFiles.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <utility>

#include "catalogue/CacheWriter.h"
#include "catalogue/CategoryTable.h"
#include "platform/DataHome.h"
#include "platform/IniStore.h"

namespace {

// Creates an empty file only where nothing of that name exists yet; O_EXCL
// keeps it from emptying a file a cache write has just put in place. What
// the user browsed is the user's alone.
void CreateEmptyFileIfMissing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

std::string FindDriveRoot() { return UserDataHome(); }

std::string DataDirectoryOf(const std::string& driveRoot) { return ProgramFolderIn(driveRoot) + "/数据"; }

std::string CacheFilePathOf(const std::string& driveRoot, const Text& baseName) {
    const std::string name = AnsiToUtf8(baseName);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return {};
    return DataDirectoryOf(driveRoot) + "/" + name + ".ini";
}

Text CacheSectionName(int currentPage) { return "P" + NumberToText(currentPage); }

void PrepareDataDirectoryAt(const std::string& driveRoot) {
    const std::string folder = DataDirectoryOf(driveRoot);
    if (!DirectoryExists(folder))
        CreatePrivateFolder(folder);
    for (const CategoryRow& row : CategoryTable())
        CreateEmptyFileIfMissing(CacheFilePathOf(driveRoot, CacheFileBaseName(row)));
}

void WriteCacheEntryAt(const std::string& driveRoot, int categoryId, int currentPage, const Text& title,
                       const Text& detailAddress) {
    WriteCacheEntriesAt(driveRoot, categoryId, currentPage, {{title, detailAddress}});
}

namespace {

// The file of a category and its entries ready for the store, the data folder
// made when missing; empty when the id has no table row.
std::string PrepareCacheWrite(const std::string& driveRoot, int categoryId, int currentPage,
                              const std::vector<std::pair<Text, Text>>& titlesAndAddresses,
                              std::vector<IniWrite>& writes) {
    const CategoryRow* row = FindCategory(categoryId);
    if (row == nullptr || titlesAndAddresses.empty())
        return {};
    const std::string folder = DataDirectoryOf(driveRoot);
    if (!DirectoryExists(folder))
        CreatePrivateFolder(folder);
    // The store refuses a value holding a line break, which would leave the
    // title's older address in place. The part before the break is what a
    // read of such a line gives anyway.
    const Text section = CacheSectionName(currentPage);
    writes.reserve(titlesAndAddresses.size());
    for (const auto& [title, address] : titlesAndAddresses)
        writes.push_back({section, title, address.substr(0, address.find_first_of("\r\n"))});
    return CacheFilePathOf(driveRoot, CacheFileBaseName(*row));
}

}  // namespace

void WriteCacheEntriesAt(const std::string& driveRoot, int categoryId, int currentPage,
                         const std::vector<std::pair<Text, Text>>& titlesAndAddresses) {
    std::vector<IniWrite> writes;
    const std::string file = PrepareCacheWrite(driveRoot, categoryId, currentPage, titlesAndAddresses, writes);
    if (!file.empty())
        WriteProfileEntries(file, writes);
}

void QueueCacheEntriesAt(const std::string& driveRoot, int categoryId, int currentPage,
                         const std::vector<std::pair<Text, Text>>& titlesAndAddresses) {
    std::vector<IniWrite> writes;
    const std::string file = PrepareCacheWrite(driveRoot, categoryId, currentPage, titlesAndAddresses, writes);
    if (!file.empty())
        QueueProfileWrites(file, std::move(writes));
}

Text ReadCacheEntryAt(const std::string& driveRoot, const Text& categoryLabel, int currentPage, const Text& title) {
    const std::string file = CacheFilePathOf(driveRoot, categoryLabel);
    if (file.empty())
        return {};
    const Text section = CacheSectionName(currentPage);
    if (const std::optional<Text> queued = FindQueuedProfileValue(file, section, title))
        return queued->substr(0, kCacheValueBufferSize - 1);
    return ReadProfileString(file, section, title, kCacheValueBufferSize);
}

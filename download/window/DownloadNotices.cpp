/*
 * Turns the download lists from before and after an update into desktop notices. NoticesForUpdate
 * groups the files after the update into batches keyed by title and batch. A batch is marked when
 * one of its files went from unsettled to settled, and only marked batches whose files are all
 * settled are kept. Kept batches merge into one notice per title, which counts completed and
 * failed files and takes a folder. NoticeSummary and FailedLines then write the texts, each cut to
 * length by NoticeLine.
 */
#include "download/window/DownloadNotices.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr std::size_t kTitleChars = 60;
constexpr std::size_t kLineChars = 80;
constexpr std::size_t kFailedLines = 5;

// Site text on one line: control characters become blanks, and a text
// longer than maxChars characters is cut there with "…".
std::string NoticeLine(const std::string& text, std::size_t maxChars) {
    std::string line;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes look like 10xxxxxx and every other byte starts a character, so
        // characters counts code points, not bytes. For example, "东方谜" with maxChars 2 gives
        // "东方…": the first byte of 谜 makes the count 3.
        const bool startsCharacter = (byte & 0xC0) != 0x80;
        if (startsCharacter && ++characters > maxChars) {
            line += "…";
            break;
        }
        line += byte < 0x20 || byte == 0x7F ? ' ' : text[i];
    }
    return line;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // With no slash, or only a leading one as in "/a.mkv", the folder is empty; "/dl/a.mkv" gives
    // "/dl".
    return slash == std::string::npos || slash == 0 ? std::string{} : path.substr(0, slash);
}

struct Batch {
    std::vector<const ListedDownload*> files;
    bool settledNow = false;
};

// Takes the list by value so that it can sort its own copy; files with equal episode order keep
// their batch order.
std::string FailedLines(std::vector<const ListedDownload*> failed) {
    std::stable_sort(failed.begin(), failed.end(), [](const ListedDownload* a, const ListedDownload* b) {
        return a->episodeOrder < b->episodeOrder;
    });
    std::string body;
    for (std::size_t i = 0; i < failed.size() && i < kFailedLines; ++i) {
        const ListedDownload& file = *failed[i];
        // Without an episode name, the text after the last slash is used. For a path with no
        // slash, npos plus one wraps to 0, so the whole path is used.
        const std::string name = file.episode.empty() ? file.path.substr(file.path.rfind('/') + 1) : file.episode;
        if (!body.empty())
            body += "\n";
        body += NoticeLine(name + "：" + (file.reason.empty() ? "出错" : file.reason), kLineChars);
    }
    // Only the first five failures are named. For example, 7 failed files give five lines and then
    // "等 7 个文件", which is the total, not the remainder.
    if (failed.size() > kFailedLines)
        body += "\n等 " + std::to_string(failed.size()) + " 个文件";
    return body;
}

std::string NoticeSummary(const DownloadNotice& notice) {
    std::string summary = NoticeLine(notice.title, kTitleChars) + "：";
    // Each part is left out when its count is 0, and the comma appears only when both parts are
    // there.
    if (notice.completed > 0)
        summary += std::to_string(notice.completed) + " 个文件已下载完成";
    if (notice.completed > 0 && notice.failed > 0)
        summary += "，";
    if (notice.failed > 0)
        summary += std::to_string(notice.failed) + " 个文件下载失败";
    return summary;
}

}  // namespace

std::vector<DownloadNotice> NoticesForUpdate(const std::vector<ListedDownload>& before,
                                             const std::vector<ListedDownload>& after) {
    // If an id appears twice before, emplace keeps its first state.
    std::unordered_map<std::string, ListedState> was;
    for (const ListedDownload& download : before)
        was.emplace(download.id, download.state);
    std::vector<Batch> batches;
    std::unordered_map<std::string, std::size_t> batchAt;
    for (const ListedDownload& download : after) {
        // Title and batch are joined with a NUL, so title "a" with batch "bc" stays apart from
        // "ab" with "c". Batches keep the order of their first file.
        const auto [slot, added] = batchAt.emplace(download.title + '\0' + download.batch, batches.size());
        if (added)
            batches.emplace_back();
        Batch& batch = batches[slot->second];
        batch.files.push_back(&download);
        const auto earlier = was.find(download.id);
        // Only a file that existed before in an unsettled state marks its batch. A file first seen
        // already settled does not.
        if (IsSettled(download.state) && earlier != was.end() && !IsSettled(earlier->second))
            batch.settledNow = true;
    }
    // One notice per title, even where two of its batches end together.
    std::vector<DownloadNotice> notices;
    std::vector<std::vector<const ListedDownload*>> failedOf;
    std::unordered_map<std::string, std::size_t> noticeAt;
    for (const Batch& batch : batches) {
        const auto unsettled = [](const ListedDownload* file) { return !IsSettled(file->state); };
        // A marked batch with any file still unsettled is skipped now; it is due again when its
        // last file settles, because that file marks it.
        if (!batch.settledNow || std::any_of(batch.files.begin(), batch.files.end(), unsettled))
            continue;
        const std::string& title = batch.files.front()->title;
        const auto [slot, added] = noticeAt.emplace(title, notices.size());
        if (added) {
            // The fields in order are title, completed, failed, summary, body and folder.
            notices.push_back({title, 0, 0, {}, {}, {}});
            failedOf.emplace_back();
        }
        DownloadNotice& notice = notices[slot->second];
        // A Complete file adds to completed, and any other settled file counts as failed. The
        // first file whose path yields a non-empty folder gives the notice its folder.
        for (const ListedDownload* file : batch.files) {
            const bool complete = file->state == ListedState::Complete;
            notice.completed += complete;
            if (!complete)
                failedOf[slot->second].push_back(file);
            // The files of a title share its folder.
            if (notice.folder.empty() && !file->path.empty())
                notice.folder = FolderOf(file->path);
        }
    }
    for (std::size_t i = 0; i < notices.size(); ++i) {
        // failed is the size of the list the body names, so the count and the named files always
        // agree.
        notices[i].failed = static_cast<int>(failedOf[i].size());
        notices[i].summary = NoticeSummary(notices[i]);
        notices[i].body = FailedLines(failedOf[i]);
    }
    return notices;
}

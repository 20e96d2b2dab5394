// Cost of the category cache on files of 1 000, 10 000 and 100 000 entries:
// a list load writes its titles (one rewrite per run of titles that arrived
// together, at best the whole page), and a click on a row reads one.
// Every write rewrites the whole file and flushes it to disk before the
// rename, so a write costs the file's size plus one flush.
//
// The data folder is a fresh one under $TMPDIR (or /tmp); set TMPDIR to put
// it on the disk to be measured.

#include "catalogue/CacheFiles.h"
#include "catalogue/CacheWriter.h"
#include "catalogue/CategoryTable.h"
#include "text/Text.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kCategoryId = 101;
constexpr int kTitlesPerPage = 20;

Text TitleOf(int index) { return Concat({Ansi("墨川电影第"), NumberToText(index), Ansi("部高清下载")}); }

Text AddressOf(int index, int version) {
    return Concat({"http://127.0.0.1:8086/view/", NumberToText(100000 + index), ".html?v=", NumberToText(version)});
}

int PageOf(int index) { return index / kTitlesPerPage + 1; }

// A data home whose cache file for the category holds `entries` titles, 20 to
// a page section, laid out as the writes would leave it.
class FilledDataHome {
public:
    explicit FilledDataHome(int entries) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mochuan-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root_ = pattern;
        PrepareDataDirectoryAt(root_);
        label_ = CacheFileBaseName(*FindCategory(kCategoryId));
        std::ofstream file(CacheFilePathOf(root_, label_), std::ios::binary | std::ios::trunc);
        for (int i = 0; i < entries; ++i) {
            if (i % kTitlesPerPage == 0)
                file << "[" << CacheSectionName(PageOf(i)) << "]\r\n";
            file << TitleOf(i) << "=" << AddressOf(i, 0) << "\r\n";
        }
    }
    ~FilledDataHome() { std::filesystem::remove_all(root_); }
    FilledDataHome(const FilledDataHome&) = delete;
    FilledDataHome& operator=(const FilledDataHome&) = delete;

    const std::string& Root() const { return root_; }
    const Text& Label() const { return label_; }

private:
    std::string root_;
    Text label_;
};

// A title listed again with a new address: the line is replaced in place.
void BM_WriteCacheEntryRewrite(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    FilledDataHome home(entries);
    const int index = entries / 2;
    int version = 0;
    for (auto _ : state)
        WriteCacheEntryAt(home.Root(), kCategoryId, PageOf(index), TitleOf(index), AddressOf(index, ++version));
    state.SetItemsProcessed(state.iterations());
}

// A title not seen before on the last page: a line is added to its section.
void BM_WriteCacheEntryNew(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    FilledDataHome home(entries);
    const int page = PageOf(entries - 1);
    int next = entries;
    for (auto _ : state) {
        // The title and its address belong to the same new index.
        WriteCacheEntryAt(home.Root(), kCategoryId, page, TitleOf(next), AddressOf(next, 0));
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
}

// A list load as it writes now: the page's 20 titles in one rewrite of the
// file. Items are titles, so the time per item is the per-title cost.
void BM_WriteCachePage(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    FilledDataHome home(entries);
    int next = entries;
    for (auto _ : state) {
        std::vector<std::pair<Text, Text>> page;
        for (int i = 0; i < kTitlesPerPage; ++i, ++next)
            page.emplace_back(TitleOf(next), AddressOf(next, 0));
        WriteCacheEntriesAt(home.Root(), kCategoryId, PageOf(next), page);
    }
    state.SetItemsProcessed(state.iterations() * kTitlesPerPage);
}

// What a list load itself pays per title: handing the page's titles to the
// cache writer. The writer's rewrite (BM_WriteCachePage) runs on its own
// thread meanwhile, one for all that gathered; it is waited for outside the
// timing every 50 pages, so the queue stays as short as in a real run.
void BM_QueueCachePage(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    FilledDataHome home(entries);
    int next = entries;
    int pages = 0;
    for (auto _ : state) {
        std::vector<std::pair<Text, Text>> page;
        for (int i = 0; i < kTitlesPerPage; ++i, ++next)
            page.emplace_back(TitleOf(next), AddressOf(next, 0));
        QueueCacheEntriesAt(home.Root(), kCategoryId, PageOf(next), page);
        if (++pages % 50 == 0) {
            state.PauseTiming();
            FlushQueuedProfileWrites();
            state.ResumeTiming();
        }
    }
    FlushQueuedProfileWrites();
    state.SetItemsProcessed(state.iterations() * kTitlesPerPage);
}

// The lookup a click makes, for the file's last title (the longest walk).
void BM_ReadCacheEntryLast(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    FilledDataHome home(entries);
    const int index = entries - 1;
    const Text title = TitleOf(index);
    for (auto _ : state) {
        const Text address = ReadCacheEntryAt(home.Root(), home.Label(), PageOf(index), title);
        if (address.empty())
            state.SkipWithError("the title was not found");
        benchmark::DoNotOptimize(address);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_WriteCacheEntryRewrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteCacheEntryNew)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteCachePage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueueCachePage)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCacheEntryLast)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// Throughput of the text operations the page readers run over whole pages,
// beside memchr and memcpy over the same bytes as the floor to compare with.

#include "text/Text.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr std::size_t kPageSize = 1 << 20;

// A list page as the readers see it: ASCII markup with GBK titles, and the
// one piece the cut looks for at the very end.
const Text& MixedPage() {
    static const Text page = [] {
        Text out;
        out.reserve(kPageSize + 256);
        for (int i = 0; out.size() < kPageSize - 64; ++i)
            out += Concat({"<li><a href=\"/movie/", NumberToText(10000 + i), ".html\" title=\"", Ansi("墨川电视剧第"),
                           NumberToText(i), Ansi("集高清下载"), "\"><img src=\"/pic/", NumberToText(i),
                           ".jpg\"/></a></li>\r\n"});
        out += "<div id=\"last\">end</div>";
        return out;
    }();
    return page;
}

// The same markup as the site sends it: UTF-8 with its Chinese escaped.
const Text& EscapedUtf8Page() {
    static const Text page = [] {
        Text out;
        out.reserve(kPageSize + 256);
        for (int i = 0; out.size() < kPageSize; ++i)
            out += "<a href=\"/v/" + std::to_string(i) + "\">%E5%A2%A8%E5%B7%9D " + "电视剧" + std::to_string(i) +
                   "</a>\r\n";
        return out;
    }();
    return page;
}

void SetBytes(benchmark::State& state, const Text& page) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

void BM_Memchr(benchmark::State& state) {
    const Text& page = MixedPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(page.data(), '\x01', page.size()));
    SetBytes(state, page);
}

void BM_Memcpy(benchmark::State& state) {
    const Text& page = MixedPage();
    std::string copy(page.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data(), page.size());
        benchmark::ClobberMemory();
    }
    SetBytes(state, page);
}

// A marker that does not occur, so the whole page is walked.
void BM_FindTextMissing(benchmark::State& state) {
    const Text& page = MixedPage();
    const Text sought = "<table";
    for (auto _ : state)
        benchmark::DoNotOptimize(FindText(page, sought));
    SetBytes(state, page);
}

void BM_FindTextMissingIgnoreCase(benchmark::State& state) {
    const Text& page = MixedPage();
    const Text sought = "<TABLE";
    for (auto _ : state)
        benchmark::DoNotOptimize(FindText(page, sought, 1, true));
    SetBytes(state, page);
}

// A Chinese marker: its lead byte is everywhere in the titles.
void BM_FindTextMissingGbk(benchmark::State& state) {
    const Text& page = MixedPage();
    const Text sought = Ansi("电影");
    for (auto _ : state)
        benchmark::DoNotOptimize(FindText(page, sought));
    SetBytes(state, page);
}

void BM_TextBetweenAtEnd(benchmark::State& state) {
    const Text& page = MixedPage();
    const Text start = "<div id=\"last\">", end = "</div>";
    for (auto _ : state)
        benchmark::DoNotOptimize(TextBetween(page, start, end));
    SetBytes(state, page);
}

void BM_UrlDecodeToAnsiMixedPage(benchmark::State& state) {
    const Text& page = MixedPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(UrlDecodeToAnsi(page));
    SetBytes(state, page);
}

void BM_UrlDecodeToAnsiEscapedPage(benchmark::State& state) {
    const Text& page = EscapedUtf8Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(UrlDecodeToAnsi(page));
    SetBytes(state, page);
}

}  // namespace

BENCHMARK(BM_Memchr);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_FindTextMissing);
BENCHMARK(BM_FindTextMissingIgnoreCase);
BENCHMARK(BM_FindTextMissingGbk);
BENCHMARK(BM_TextBetweenAtEnd);
BENCHMARK(BM_UrlDecodeToAnsiMixedPage);
BENCHMARK(BM_UrlDecodeToAnsiEscapedPage);

BENCHMARK_MAIN();

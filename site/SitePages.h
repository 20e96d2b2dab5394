#pragma once
// The bundled site's pages, made from its catalogue without any socket, so
// that tests and fuzz corpora can have them directly. Pages are UTF-8 HTML
// except the update page, which is GBK text. `base` is "http://host:port"
// without a trailing slash; every address a page carries starts with it.

#include <cstddef>
#include <optional>
#include <string>

#include "site/SiteCatalogue.h"

inline constexpr int kTitlesPerListPage = 20;
inline constexpr int kHugeListItems = 10000;
inline constexpr int kTinyListItems = 80000;

// --- addresses -------------------------------------------------------------
// Movie detail pages carry no "tv" anywhere in their address (the reader
// tells series from movies that way); series pages always do.
std::string DetailAddress(const std::string& base, const SiteTitle& title);
std::string ThumbnailAddress(const std::string& base, const SiteTitle& title);
std::string PosterAddress(const std::string& base, const SiteTitle& title);
std::string AddressPageAddress(const std::string& base, const SiteTitle& title, int format);
// episode counts from 1.
std::string SampleFileAddress(const std::string& base, const SiteTitle& title, int format, int episode);
std::string UpdateDownloadAddress(const std::string& base, const std::string& version);

// --- what a request path asks for --------------------------------------------
struct ListRequest {
    int categoryId = 0;  // 101 / 102 for "/movie/", "/tv/", "/list/1/", "/list/2/"
    int page = 1;
};
std::optional<ListRequest> ParseListPath(const std::string& path);
// "/view/12.html", "/tvshow/300.html" -> 12, 300.
std::optional<int> ParseDetailPath(const std::string& path);
struct TitleFormatRequest {
    int titleId = 0;
    int format = 0;   // index into kFormatSegments
    int episode = 0;  // sample files only, from 1
};
// "/down/12/hdmp4"
std::optional<TitleFormatRequest> ParseAddressPagePath(const std::string& path);
// "/file/12/mp4/3.mp4"
std::optional<TitleFormatRequest> ParseSampleFilePath(const std::string& path);
// "/pic/small/12.jpg" (thumbnail) and "/pic/big/12.png" (poster).
std::optional<int> ParseThumbnailPath(const std::string& path);
std::optional<int> ParsePosterPath(const std::string& path);
// True for the path of the update page (UpdatePageAddress), its Chinese segment given
// as GBK or as UTF-8 bytes (percent escapes already undone).
bool IsUpdatePagePath(const std::string& path);
// The path (without query) of an address, for serving it.
std::string PathOfAddress(const std::string& address);

// --- pages -----------------------------------------------------------------
int ListTitleCount(const SiteCatalogue& catalogue, int categoryId);
int ListPageCount(const SiteCatalogue& catalogue, int categoryId);
// "共 213 条记录 ，共11 页"
std::string ListSummary(int titleCount, int pageCount);
// The name as the pages write it (percent-escaped for some titles).
std::string NameOnPage(const SiteTitle& title);
// The heading and the file titles of an address page.
std::string AddressHeading(const SiteTitle& title, int format);
std::string FileTitle(const SiteTitle& title, int episode);

std::string MakeListPage(const SiteCatalogue& catalogue, const std::string& base, int categoryId, int page);
std::string MakeDetailPage(const SiteCatalogue& catalogue, const std::string& base, const SiteTitle& title);
std::string MakeAddressPage(const SiteCatalogue& catalogue, const std::string& base, const SiteTitle& title,
                            int format);
// GBK bytes.
std::string MakeUpdatePage(const std::string& base, const std::string& version);
// Small, and different for every title, format and episode.
std::string MakeSampleFile(int titleId, int format, int episode);

// "thunder://" + Base64("AA" + plain + "ZZ").
std::string MakeThunderLink(const std::string& plainAddress);
std::string EncodeBase64(const std::string& bytes);
std::string PercentEncode(const std::string& utf8);

// --- the huge-page fault -------------------------------------------------------
// Padding bytes added to a list page: below the fetcher's 64 MiB cap, so the
// program receives all of it and its readers run over it.
inline constexpr std::size_t kHugePagePaddingBytes = std::size_t{50} << 20;
// Where the padding goes: inside the list section, just before the match
// that closes the list, so the reader's pattern has to walk across it.
// npos when the page has no such place.
std::size_t HugePagePaddingPosition(const std::string& listPage);
// The padding is this block repeated (and cut to kHugePagePaddingBytes). It
// holds none of the list reader's markers.
const std::string& HugePagePaddingBlock();

// --- the missing-markers fault ------------------------------------------------
enum class PageKind { List, Detail, Address, Update };
// Removes every occurrence of one of the page's reader markers; which one
// follows from `key` (the request path), so the same page always loses the same.
std::string DropOneMarker(const std::string& page, PageKind kind, const std::string& key);

/*
 * Builds a fake site catalogue from a seed: 260 movies, then 160 series, each with a generated
 * name, categories, people, synopsis, formats and colour, plus the name faults chosen for the run.
 * Every value comes from one mt19937 stream taken in a fixed order, so the same seed and fault set
 * give the same catalogue. Adding, removing or reordering any draw changes every title after it.
 * The titles are then indexed by category, newest first, and looked up by id or by category.
 * SiteFaultTable names the faults that ParseSiteFault reads.
 */
#include "site/SiteCatalogue.h"

#include <iterator>
#include <random>

namespace {

// mt19937 gives the same numbers on every platform; the standard
// distributions do not, so draws are taken by plain remainder.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}
    // Below(n) gives 0..n-1 by remainder. When n <= 0 it returns 0 without advancing the engine,
    // so a zero-sized draw consumes nothing.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
    // True for percent of the 100 values Below(100) can give; Chance(25), for example, is true on
    // 0..24.
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T, std::size_t N>
    const T& Pick(const T (&pool)[N]) {
        return pool[Below(static_cast<int>(N))];
    }
    // The engine's full 32-bit output, one draw.
    std::uint32_t Raw() { return engine_(); }

private:
    std::mt19937 engine_;
};

const char* const kNameHeads[] = {"风云", "江湖", "夜色", "长安", "青春", "雪域", "海上", "龙门", "天涯",
                                  "烈火", "迷城", "北平", "南山", "花开", "月光", "铁血", "乱世", "星空",
                                  "暗夜", "黄金", "东方", "大漠", "春天", "蓝色", "孤城"};
const char* const kNameTails[] = {"传说", "往事", "之恋", "行动", "密码", "英雄", "风暴", "岁月", "追击", "秘史",
                                  "人生", "归来", "谜案", "少年", "战场", "奇缘", "大侠", "警探", "家族", "使命"};
// The empty entries let most names take no suffix: four of the nine movie entries and three of the
// seven series entries add nothing.
const char* const kMovieSuffixes[] = {"", "", "", "", "2", "前传", "之决战", "3D", "外传"};
const char* const kSeriesSuffixes[] = {"", "", "", "第二季", "新版", "2", "之风起"};

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                 "徐", "孙", "马", "朱", "胡", "郭", "何", "林", "罗", "梁"};
const char* const kGivenNames[] = {"伟",   "芳",   "晓明", "丽娟", "志强", "秀英", "家辉", "美玲", "建国", "子怡",
                                   "德华", "嘉欣", "少华", "雨桐", "国立", "冰",   "一鸣", "若曦", "海涛", "静"};
// Directors the detail reader drops: a space or a digit in the name.
const char* const kOddDirectors[] = {"吴 宇森", "James Wan", "冯小刚2", "王 家卫", "Tony 3"};
// Letters only: kept by the reader.
const char* const kLatinDirectors[] = {"Nolan", "Spielberg", "Kitano"};

const char* const kSentences[] = {
    "一个普通的小镇青年意外卷入了一场惊天阴谋",
    "为了寻找失散多年的亲人，他踏上了漫长的旅途",
    "两个性格迥异的警探被迫联手调查一桩离奇命案",
    "在战火纷飞的年代，一段跨越生死的爱情悄然展开",
    "家族的秘密在祖父去世后被一点点揭开",
    "她放弃了城市里的一切，回到故乡开始新的生活",
    "一支小分队深入敌后，执行一项几乎不可能完成的任务",
    "神秘的古墓中藏着一个流传千年的传说",
    "三个好朋友的青春岁月在这个夏天画上了句号",
    "面对突如其来的灾难，普通人展现出了非凡的勇气",
    "他是街头的小混混，也是全城最后的希望",
    "一封迟到了二十年的信改变了所有人的命运",
};

// Several shown regions share one offset, and a region listed twice weighs double. Over the ten
// entries, offset 3 comes up in 2 of 10 picks and offset 1 in 3 of 10.
struct RegionChoice {
    int offset;  // 0..4 within the region group
    const char* shown;
};
const RegionChoice kRegions[] = {{0, "香港"}, {0, "台湾"}, {1, "美国"}, {1, "英国"}, {1, "法国"},
                                 {2, "日本"}, {2, "韩国"}, {3, "大陆"}, {3, "大陆"}, {4, "印度"}};
const char* const kLanguages[] = {"国语", "英语", "韩语", "日语", "粤语", "泰语"};

// AddTitles numbers titles by position, so movies get ids 1..260 and series 261..420.
constexpr int kMovieCount = 260;
constexpr int kSeriesCount = 160;

// First category id of each group, per kind.
struct KindGroups {
    // Per kind, genres run from genreFirst to genreFirst+genreCount-1, and years from yearFirst
    // (2011) to yearFirst+8 (2003), with earlierYears for anything before. Regions run from
    // regionFirst to +4 and languages from languageFirst to +5. For movies that gives genres 1–13,
    // years 15–23 and 24, regions 25–29 and languages 30–35.
    int genreFirst, genreCount, yearFirst, earlierYears, regionFirst, languageFirst;
};
constexpr KindGroups kMovieGroups{1, 13, 15, 24, 25, 30};  // 14 (微电影) is left empty on purpose
constexpr KindGroups kSeriesGroups{36, 15, 51, 60, 61, 66};

// Draws a head, a tail and a suffix until the name is new in `used`, which both kinds share, so a
// movie and a series never get the same name. From attempt 21 on, the attempt number is appended
// (name plus "21", "22", …), so the loop still ends when the pool is crowded.
std::string MakeName(Draw& draw, CategoryKind kind, std::set<std::string>& used) {
    for (int attempt = 0;; ++attempt) {
        std::string name = std::string(draw.Pick(kNameHeads)) + draw.Pick(kNameTails);
        name += kind == CategoryKind::Movie ? draw.Pick(kMovieSuffixes) : draw.Pick(kSeriesSuffixes);
        if (attempt > 20)
            name += std::to_string(attempt);
        if (used.insert(name).second)
            return name;
    }
}

std::string MakePerson(Draw& draw) { return std::string(draw.Pick(kSurnames)) + draw.Pick(kGivenNames); }

std::string MakeSynopsis(Draw& draw) {
    // Two to four sentences. Every flag is drawn up front. The length clause's Chance is drawn
    // only on the last sentence, and its Below(60), giving 80..139 minutes, only when that Chance
    // holds.
    int count = 2 + draw.Below(3);
    bool paragraphs = draw.Chance(25), breaks = draw.Chance(25), strong = draw.Chance(20);
    bool songti = draw.Chance(10), indent = draw.Chance(25);
    std::string text = indent ? "&nbsp;&nbsp;&nbsp;&nbsp;" : "";
    constexpr int kSentenceCount = static_cast<int>(std::size(kSentences));
    // step is 1..11. Below, an even step is raised by one, so 10 becomes 11 and 11 stays.
    int first = draw.Below(kSentenceCount), step = 1 + draw.Below(kSentenceCount - 1);
    for (int i = 0; i < count; ++i) {
        // An odd step through the twelve sentences repeats none within four.
        std::string sentence = kSentences[(first + i * (step % 2 ? step : step + 1)) % kSentenceCount];
        if (strong && i == 0)
            sentence = "<strong>" + sentence + "</strong>";
        if (i == count - 1 && draw.Chance(30))
            sentence += "，全长" + std::to_string(80 + draw.Below(60)) + "分钟";
        sentence += i + 1 == count ? "。" : "，";
        if (paragraphs)
            sentence = "<p>" + sentence + "</p>";
        else if (breaks && i + 1 < count)
            sentence += "<br />";
        text += sentence;
    }
    // The font span wraps the whole text, including the indent and any paragraphs.
    if (songti)
        text = "<span style=\"font-family:宋体\">" + text + "</span>";
    return text;
}

// Malformed UTF-8: a cut-off sequence, a stray 0xFF and an overlong slash.
const char* const kBadSequences[] = {"\xE9\xA3", "\xFF", "\xC0\xAF", "\xED\xA0\x80"};
const char* const kOddPieces[] = {"\r\n", "=", "[", "\n", "]=["};

void AddTitles(SiteCatalogue& catalogue, Draw& draw, CategoryKind kind, int count, const KindGroups& groups,
               std::set<std::string>& used) {
    for (int i = 0; i < count; ++i) {
        SiteTitle title;
        // Ids follow position across both AddTitles calls, and FindSiteTitle's index id - 1
        // depends on that.
        title.id = static_cast<int>(catalogue.titles.size()) + 1;
        title.kind = kind;
        title.name = MakeName(draw, kind, used);
        title.percentEncoded = draw.Chance(20);

        title.genreCategory = groups.genreFirst + draw.Below(groups.genreCount);
        title.genre = FindCategory(title.genreCategory)->label;
        int year = 1992 + draw.Below(20);
        title.year = std::to_string(year);
        // Years run 1992..2011. Each year from 2003 on gets its own category, counted down from
        // yearFirst; earlier years share earlierYears. A 2005 movie, for example, lands in 15 +
        // (2011 - 2005) = 21.
        title.yearCategory = year >= 2003 ? groups.yearFirst + (2011 - year) : groups.earlierYears;
        const RegionChoice& region = draw.Pick(kRegions);
        title.regionCategory = groups.regionFirst + region.offset;
        title.region = region.shown;
        // One index picks both the category and the shown language, keeping the two matched.
        int language = draw.Below(6);
        title.languageCategory = groups.languageFirst + language;
        title.language = kLanguages[language];

        // Id patterns, not draws, choose the odd directors. Ids 5, 22, 39… get one the reader
        // drops, and ids 11, 40, 69… get a Latin one. Id 243 matches both rules and takes the
        // first.
        if (title.id % 17 == 5)
            title.director = draw.Pick(kOddDirectors);
        else if (title.id % 29 == 11)
            title.director = draw.Pick(kLatinDirectors);
        else
            title.director = MakePerson(draw);
        // Ids 7, 30, 53… have no cast and skip the MakePerson draws; every other title gets 2..5
        // names.
        int castSize = title.id % 23 == 7 ? 0 : 2 + draw.Below(4);
        for (int c = 0; c < castSize; ++c)
            title.cast.push_back(MakePerson(draw));
        title.synopsis = MakeSynopsis(draw);
        title.synopsisForm = draw.Chance(kind == CategoryKind::Movie ? 40 : 8) ? 1 : 0;

        // Most titles offer all three formats; the rest a varied subset, never none.
        if (draw.Chance(35)) {
            // mask 1..6 covers every non-empty subset except the full one. Bit f stands for format
            // f, so mask 5 offers formats 0 and 2.
            int mask = 1 + draw.Below(6);
            for (int f = 0; f < 3; ++f)
                title.formats[f] = (mask >> f) & 1;
        }
        // Series get 2..24 episodes.
        title.episodes = kind == CategoryKind::Movie ? 1 : 2 + draw.Below(23);
        // Each channel byte keeps bits 0x30 and takes random top bits plus a shifted low nibble,
        // so it lies between 0x30 and 0xFC.
        title.colour = 0x303030u | (draw.Raw() & 0xC0C0C0u) | ((draw.Raw() & 0x0F0F0Fu) << 2);

        // The fault edits come after a title's other draws, but their Pick calls still draw, so
        // turning a fault on changes every later title for the same seed. The bad bytes go after
        // the first three bytes, which is one CJK character in UTF-8.
        if (catalogue.Has(SiteFault::BadUtf8) && title.id % 3 == 1) {
            std::string bad = draw.Pick(kBadSequences);
            title.name = title.name.substr(0, 3) + bad + title.name.substr(3);
        }
        if (catalogue.Has(SiteFault::Markup))
            title.name = kMarkup + title.name;
        // This runs after BadUtf8 and Markup, so its byte 6 counts from the start of the name as
        // those edits left it.
        if (catalogue.Has(SiteFault::OddTitles) && title.id % 4 == 2) {
            std::string odd = draw.Pick(kOddPieces);
            title.name = title.name.substr(0, 6) + odd + title.name.substr(6);
        }
        catalogue.titles.push_back(std::move(title));
    }
}

}  // namespace

// Built once, on the first call. ParseSiteFault matches the name column exactly, with case
// counting.
const std::vector<SiteFaultInfo>& SiteFaultTable() {
    static const std::vector<SiteFaultInfo> table{
        {SiteFault::CutBody, "cut-body",
         "announce the full length, send half the body (of a file too), close the connection"},
        {SiteFault::EndlessBody, "endless-body", "send the start of the body, then a byte every 200 ms for ever"},
        {SiteFault::MissingMarkers, "missing-markers",
         "each page loses one of its readers' markers (chosen by its path)"},
        {SiteFault::BadUtf8, "bad-utf8", "every third title carries malformed UTF-8"},
        {SiteFault::HugeList, "huge-list", "page 1 of every list holds 10 000 items"},
        {SiteFault::OddTitles, "odd-titles", "every fourth title holds a line break, \"=\" or \"[\""},
        {SiteFault::HugePage, "huge-page", "every list page is padded to about 50 MB inside its list section"},
        {SiteFault::Markup, "markup", "list summaries and title names begin with <img src=/dev/zero>"},
        {SiteFault::TinyItems, "tiny-items", "page 1 of every list holds 80 000 tiny items (about 7.5 MB)"},
        {SiteFault::HugePictures, "huge-pictures",
         "thumbnails and posters are 4000 x 4000 pixels, or (odd titles) a PNG declaring 30000 x 30000"},
        {SiteFault::HostileAddresses, "hostile-addresses",
         "every other file of an address page is a command-line option or an address with a line break"},
        {SiteFault::IgnoreRanges, "ignore-ranges",
         "answer every request with the whole body and 200, whatever its Range"},
        {SiteFault::DownloadInjection, "download-injection",
         "format links carry %0A and download-manager options (dir, out, allow-overwrite) after the title's id"},
        {SiteFault::SameNamedPair, "same-named-pair",
         "every file of an address page is listed twice by one name, the second one's address missing (404)"},
        {SiteFault::ControlFileName, "control-file-name",
         "every file is followed by one named with its extension at an address ending in .aria2, then by itself "
         "again"},
        {SiteFault::HtmlFile, "html-file", "file addresses answer 200 with a small HTML error page"},
        {SiteFault::EmptyFile, "empty-file", "file addresses answer 200 with an empty body"},
        {SiteFault::MetalinkFile, "metalink-file",
         "file addresses answer with a metalink (application/metalink4+xml) naming other files and folders"},
        {SiteFault::TorrentFile, "torrent-file",
         "file addresses answer with a one-file torrent (application/x-bittorrent) announcing to a tracker"},
        {SiteFault::DispositionFile, "disposition-file",
         "file answers carry Content-Disposition: attachment; filename=\"evil.desktop\""},
    };
    return table;
}

// Searches in table order. On no match it returns false and leaves *fault untouched.
bool ParseSiteFault(const std::string& name, SiteFault* fault) {
    for (const SiteFaultInfo& info : SiteFaultTable())
        if (name == info.name) {
            *fault = info.fault;
            return true;
        }
    return false;
}

// The faults are stored before AddTitles runs, because it checks catalogue.Has while building
// names.
SiteCatalogue BuildSiteCatalogue(std::uint32_t seed, std::set<SiteFault> faults) {
    SiteCatalogue catalogue;
    catalogue.seed = seed;
    catalogue.faults = std::move(faults);
    Draw draw(seed);
    std::set<std::string> used;
    AddTitles(catalogue, draw, CategoryKind::Movie, kMovieCount, kMovieGroups, used);
    AddTitles(catalogue, draw, CategoryKind::Series, kSeriesCount, kSeriesGroups, used);

    // Newest first, as the site lists them: the highest id leads every list.
    for (auto it = catalogue.titles.rbegin(); it != catalogue.titles.rend(); ++it) {
        // Each title joins its kind's root list (101 or 102) and its genre, year, region and
        // language categories.
        int root = it->kind == CategoryKind::Movie ? 101 : 102;
        for (int category : {root, it->genreCategory, it->yearCategory, it->regionCategory, it->languageCategory})
            catalogue.titlesByCategory[category].push_back(it->id);
    }
    return catalogue;
}

const SiteTitle* FindSiteTitle(const SiteCatalogue& catalogue, int id) {
    // Works only because ids are 1..size in order; 0, negative ids and ids past the end give
    // nullptr.
    if (id < 1 || id > static_cast<int>(catalogue.titles.size()))
        return nullptr;
    return &catalogue.titles[id - 1];
}

const std::vector<int>& TitlesOfCategory(const SiteCatalogue& catalogue, int categoryId) {
    // A category with no titles, such as 14, gets this static empty vector, so the returned
    // reference stays valid.
    static const std::vector<int> none;
    auto it = catalogue.titlesByCategory.find(categoryId);
    return it == catalogue.titlesByCategory.end() ? none : it->second;
}

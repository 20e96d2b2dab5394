// The shipped components, the download window's process (offscreen) and a
// real aria2, fetching from the bundled site: each call is made as the
// program makes it, in a temporary data home and download folder, with the
// site and aria2 on free ports. The retry schedule runs ten times faster.
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "downloadengine/Aria2Engine.h"
#include "downloadengine/DownloadStore.h"
#include "platform/Automation.h"
#include "platform/Processes.h"
#include "site/SiteCatalogue.h"
#include "site/SiteFiles.h"
#include "site/SitePages.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Hands WaitUntil the condition, the time limit (30 s unless given) and a 50 ms sleep to run
// between tries, and returns WaitUntil's answer.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return WaitUntil(done, limit, [] { std::this_thread::sleep_for(50ms); });
}

// The bundled site on a free port (or the one given), logging its requests.
class BundledSite {
public:
    // Numbers its output and log files with the shared counter, so several sites started by one
    // test never write to the same files. It starts the site with the given port ("0" unless one
    // is passed) and waits up to 20 s for it to print "ready on ".
    BundledSite(const fs::path& folder, const std::vector<std::string>& extra = {}, const std::string& port = "0")
        : output_(folder / ("site-" + std::to_string(++count_) + ".out")),
          log_(folder / ("site-" + std::to_string(count_) + ".log")) {
        std::vector<std::string> args{std::string(MOCHUAN_BIN_DIR) + "/mochuan-site", "--port", port, "--log",
                                      log_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = StartProcess(args, output_.string());
        WaitFor([&] { return ReadWholeFile(output_).find("ready on ") != std::string::npos; }, 20s);
        const std::string ready = ReadWholeFile(output_);
        if (const auto at = ready.find("ready on "); at != std::string::npos)
            base_ = ready.substr(at + 9, ready.find('\n', at) - at - 9);
    }
    // Waits for the site process to end. Tests that start a new site on the old site's port do so
    // only after this has returned.
    ~BundledSite() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& Base() const { return base_; }
    std::string Port() const { return base_.substr(base_.rfind(':') + 1); }
    std::string Log() const { return ReadWholeFile(log_); }
    // For title 7 and episode 2 this gives base + "/file/7/mp4/2.mp4".
    std::string FileAddress(int titleId, int episode) const {
        return base_ + "/file/" + std::to_string(titleId) + "/mp4/" + std::to_string(episode) + ".mp4";
    }

private:
    // Shared by every BundledSite in the process and never reset, so file names stay distinct
    // across tests too.
    static inline int count_ = 0;
    fs::path output_;
    fs::path log_;
    std::string base_;
    pid_t pid_ = 0;
};

// The sockets a process holds, by inode.
std::set<unsigned long> SocketsOf(pid_t pid) {
    // Collects inodes from the process's /proc fd links. If the folder cannot be read, the error
    // overload leaves the loop empty and an empty set comes back.
    std::set<unsigned long> sockets;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        // A socket link reads "socket:[12345]". substr(8) drops "socket:[", and stoul stops at the
        // ']', giving 12345.
        if (target.rfind("socket:[", 0) == 0)
            sockets.insert(std::stoul(target.substr(8)));
    }
    return sockets;
}

// "port" of each TCP listener and "udp" for each UDP socket among `sockets`.
std::multiset<std::string> NetworkUseOf(const std::set<unsigned long>& sockets) {
    std::multiset<std::string> uses;
    // Reads the kernel's TCP and UDP tables for IPv4 and IPv6. One process can own several
    // entries, hence the multiset.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream file(table);
        std::string line;
        // Skips each table's header line.
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            // The tenth whitespace field of a row is the socket inode. Rows that fail to parse, or
            // that belong to other processes, are skipped.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                  inode) ||
                !sockets.count(inode))
                continue;
            // Any UDP socket counts. A TCP socket counts only in state 0A, listening, and is
            // recorded by its port: the local field "0100007F:1A90" gives hex 1A90, which is 6800.
            if (std::string(table).find("udp") != std::string::npos)
                uses.insert("udp");
            else if (state == "0A")
                uses.insert(std::to_string(std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16)));
        }
    }
    return uses;
}

// Whether the process has ended (a zombie nobody reaps counts as ended).
bool Gone(pid_t pid) {
    // The state letter sits two characters after the last ')' of the stat line. rfind is used
    // because the command name in parentheses may itself contain ')'. An empty read means the
    // process no longer exists.
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

class Aria2DownloadTest : public testing::Test {
protected:
    void SetUp() override {
        // Returns from SetUp before home_ is set, which is how TearDown knows there is nothing to
        // undo.
        if (std::system("command -v aria2c >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "aria2c is not installed (scripts/setup.sh installs it)";
        home_ = MakeTempFolder("aria2-download");
        ASSERT_FALSE(home_.empty());
        downloads_ = home_ / "下载";
        // Every data, config and runtime root, and HOME, point inside the temporary folder. The
        // store, settings and engine files the watcher uses therefore live and die with the test.
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
        setenv("HOME", (home_ / "home").c_str(), 1);
        // The tests start the watcher themselves, so they know it.
        setenv("MOCHUAN_DOWNLOAD_WINDOW", "", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("MOCHUAN_RETRY_SPEEDUP", "10", 1);
        // Sets a short idle time. NothingLeftAndNoWindowAria2EndsAndSoDoesTheWatcher waits only 30
        // s for the watcher to exit and 5 s for aria2.
        setenv("MOCHUAN_ENGINE_IDLE_SECONDS", "2", 1);
        for (const char* folder : {"config", "run", "home"})
            fs::create_directories(home_ / folder);
        // Points the download folder at downloads_ through user-dirs.dirs.
        // DownloadFolderComesFromUserDirsElseDownloadsInHome shows ChosenDownloadFolder reading
        // this file.
        std::ofstream(home_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads_.string() << "\"\n";
        site_ = std::make_unique<BundledSite>(home_);
        ASSERT_FALSE(site_->Base().empty()) << "the bundled site did not start";
        catalogue_ = BuildSiteCatalogue();
        // Walks title ids from 1 until FindSiteTitle returns null. It keeps those with formats[1]
        // and at least four episodes, since tests ask for episodes 1 to 4.
        for (int id = 1; const SiteTitle* title = FindSiteTitle(catalogue_, id); ++id)
            if (title->formats[1] && title->episodes >= 4)
                titles_.push_back(id);
        // Tests use Id(0) to Id(4), so at least five titles are needed.
        ASSERT_GE(titles_.size(), 5u);
        // Starts the watcher last, so it inherits every variable set above.
        StartWatcher();
    }

    void TearDown() override {
        if (home_.empty())
            return;
        StopWatcher();
        // aria2 is killed by its recorded process id so it does not outlive the test. This is done
        // after the watcher is stopped.
        if (const pid_t aria2 = RecordedAria2Process(); aria2 > 0)
            ::kill(aria2, SIGKILL);
        site_.reset();
        // Only these three are unset. The XDG roots and HOME keep pointing at the removed folder
        // until the next SetUp sets them again.
        for (const char* name : {"MOCHUAN_DOWNLOAD_WINDOW", "MOCHUAN_RETRY_SPEEDUP", "MOCHUAN_ENGINE_IDLE_SECONDS"})
            unsetenv(name);
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    void StartWatcher() {
        // The watcher's stdout and stderr go to files in the temporary home, so a failing test
        // leaves them there until TearDown.
        watcher_ = StartProcess({std::string(MOCHUAN_BIN_DIR) + "/mochuan-downloads"}, (home_ / "watcher.out").string(),
                                (home_ / "watcher.err").string());
        ASSERT_GT(watcher_, 0);
    }
    // Zeroing watcher_ makes a second call, such as the one in TearDown, do nothing.
    void StopWatcher(int signal = SIGKILL) {
        if (watcher_ <= 0)
            return;
        ::kill(watcher_, signal);
        ::waitpid(watcher_, nullptr, 0);
        watcher_ = 0;
    }
    void KillAria2() {
        // Waits up to 5 s for the kill to take hold. Gone also counts a zombie as ended, because
        // nothing here reaps it.
        const pid_t aria2 = RecordedAria2Process();
        ASSERT_GT(aria2, 0);
        ::kill(aria2, SIGKILL);
        WaitFor([&] { return Gone(aria2); }, 5s);
    }

    // at() throws for an index past the chosen titles.
    int Id(int n) const { return titles_.at(static_cast<std::size_t>(n)); }

    // As the program calls the shipped component for one ticked file.
    void HandToThunder(const std::string& address, const std::string& item, const std::string& title = "某剧") {
        // Builds the context the component sees: title and item converted with Utf8ToAnsi, a
        // referrer page under the site, and the agent "TestAgent/2.0". Tasks are added first and
        // then committed, the same order the program uses.
        const AutomationObject agent{std::string(MOCHUAN_BIN_DIR) + "/components/ThunderAgent.Agent"};
        const AutomationContext context{Utf8ToAnsi(title), Utf8ToAnsi(item), site_->Base() + "/down/1/mp4",
                                        "TestAgent/2.0"};
        CallAutomationMethodInContext(agent, "AddTask", {MakeThunderLink(address)}, context);
        CallAutomationMethodInContext(agent, "CommitTasks", {}, context);
    }
    void HandToFlashGet(const std::string& address, const AutomationContext& context) {
        // An empty context stands for a call made by hand. The file then keeps the address's own
        // name and goes out with no Referer.
        const AutomationObject catcher{std::string(MOCHUAN_BIN_DIR) + "/components/FG2CatchUrl.Netscape"};
        CallAutomationMethodInContext(catcher, "AddUrl", {address, "", address}, context);
    }

    std::vector<DownloadRecord> Records() {
        // Opens the store afresh on every call, so each poll sees what the watcher has written
        // since. A store that does not exist yet gives no records.
        const auto store = DownloadStore::Open(DownloadStorePath());
        return store ? store->Records() : std::vector<DownloadRecord>{};
    }
    // Searches linearly by exact address and returns the first match.
    std::optional<DownloadRecord> RecordOf(const std::string& address) {
        for (const DownloadRecord& record : Records())
            if (record.address == address)
                return record;
        return std::nullopt;
    }
    bool ReachesState(const std::string& address, DownloadState state, std::chrono::milliseconds limit = 30s) {
        // Reads the store twice per poll, once to check the record exists and once for its state.
        return WaitFor([&] { return RecordOf(address) && RecordOf(address)->state == state; }, limit);
    }
    bool FileArrives(const fs::path& path, const std::string& bytes, std::chrono::milliseconds limit = 30s) {
        // A file counts only when its bytes match and aria2's ".aria2" control file is gone beside
        // it. A file still being written, even with the right bytes so far, does not pass.
        return WaitFor([&] { return ReadWholeFile(path) == bytes && !fs::exists(path.string() + ".aria2"); }, limit);
    }

    fs::path TitleFolder(const std::string& title = "某剧") const { return downloads_ / "墨川手机视频" / title; }
    // Every file below folder, as paths relative to it.
    static std::vector<std::string> FilesBelow(const fs::path& folder) {
        // A missing folder leaves the iterator at its end through the error code, so it yields an
        // empty list. Sorting lets results be compared with vector literals.
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(folder, error))
            if (!entry.is_directory())
                names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every task aria2 holds, by gid and status.
    std::map<std::string, std::string> Aria2Tasks() {
        // Asks for active tasks, then the first 1000 waiting and the first 1000 stopped, each with
        // only gid and status. A gid listed twice keeps the status from the later list, and
        // replies that are not arrays are skipped.
        std::map<std::string, std::string> tasks;
        const EngineStart engine = EnsureAria2Running(DownloadSettings{});
        if (!engine.ok)
            return tasks;
        for (const auto& [method, params] :
             {std::pair{"aria2.tellActive", nlohmann::json::array({{"gid", "status"}})},
              std::pair{"aria2.tellWaiting", nlohmann::json::array({0, 1000, {"gid", "status"}})},
              std::pair{"aria2.tellStopped", nlohmann::json::array({0, 1000, {"gid", "status"}})}}) {
            const Aria2Reply reply = CallAria2(engine.endpoint, method, params);
            if (reply.ok && reply.result.is_array())
                for (const auto& task : reply.result)
                    tasks[task.value("gid", "")] = task.value("status", "");
        }
        return tasks;
    }

    fs::path home_;
    fs::path downloads_;
    std::unique_ptr<BundledSite> site_;
    SiteCatalogue catalogue_;
    std::vector<int> titles_;
    pid_t watcher_ = 0;
};

TEST_F(Aria2DownloadTest, BothComponentsDeliverTheSitesBytesUnderTheItemNamesWithRefererAndAgent) {
    // Episodes 1 and 2 carry a context and land in the title folder under their item names.
    // Episode 3 has none and lands directly in the program's folder as "3.mp4".
    const std::string page = site_->Base() + "/down/1/mp4";
    HandToThunder(site_->FileAddress(Id(1), 1), "第1集");
    HandToFlashGet(site_->FileAddress(Id(1), 2), {Utf8ToAnsi("某剧"), Utf8ToAnsi("第2集"), page, "TestAgent/2.0"});
    // Called by hand, without context: the address's own name, no Referer.
    HandToFlashGet(site_->FileAddress(Id(1), 3), {});

    for (int episode = 1; episode <= 2; ++episode)
        EXPECT_TRUE(
            FileArrives(TitleFolder() / ("第" + std::to_string(episode) + "集.mp4"), MakeSampleFile(Id(1), 1, episode)))
            << "episode " << episode;
    EXPECT_TRUE(FileArrives(downloads_ / "墨川手机视频" / "3.mp4", MakeSampleFile(Id(1), 1, 3)));
    EXPECT_TRUE(ReachesState(site_->FileAddress(Id(1), 1), DownloadState::Complete));
    const std::string log = site_->Log();
    // The site log records each request's Referer and agent. Episode 2 must carry the page and
    // agent from its context.
    EXPECT_NE(log.find("GET /file/" + std::to_string(Id(1)) + "/mp4/2.mp4 HTTP/1.1 referer=\"" + page +
                       "\" agent=\"TestAgent/2.0\""),
              std::string::npos)
        << log;
    // Episode 3 must go out with an empty Referer and aria2's own agent.
    EXPECT_NE(log.find("GET /file/" + std::to_string(Id(1)) + "/mp4/3.mp4 HTTP/1.1 referer=\"\" agent=\"aria2/"),
              std::string::npos)
        << log;
}

// A site answering its file addresses with something other than the file:
// nothing lands outside the title folder, nothing is overwritten, aria2
// opens no socket but its RPC port, and each download ends as it should.
TEST_F(Aria2DownloadTest, HostileFileAnswersAreNeverKeptAsVideos) {
    // A null reason means the reason is not compared, because a cut body only waits for its retry.
    const struct {
        const char* fault;
        DownloadState state;
        const char* reason;
        bool fileKept;
    } cases[] = {
        {"metalink-file", DownloadState::Failed, "网站返回的不是视频文件", false},
        {"torrent-file", DownloadState::Failed, "网站返回的不是视频文件", false},
        {"html-file", DownloadState::Failed, "网站返回的不是视频文件", false},
        {"empty-file", DownloadState::Failed, "网站返回了空文件", false},
        {"disposition-file", DownloadState::Complete, "", true},
        {"cut-body", DownloadState::RetryWaiting, nullptr, true},  // its partial file waits to go on
    };
    // Beside each title folder, a finished episode of the user's own.
    fs::create_directories(TitleFolder("已有"));
    std::ofstream(TitleFolder("已有") / "第01集.mp4") << "the user's own";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case gets its own site with one fault and 64 KiB files. The site is stopped at the
        // end of the iteration.
        BundledSite hostile(home_, {"--fault", c.fault, "--file-size", "64k"});
        ASSERT_FALSE(hostile.Base().empty());
        const std::string address = hostile.FileAddress(Id(2), 1);
        // An item name that is nothing once made safe: the file still gets a
        // plain name of ours, never the server's.
        HandToFlashGet(address, {Utf8ToAnsi(c.fault), Utf8ToAnsi(" ..."), "", "Mozilla/4.0"});
        ASSERT_TRUE(ReachesState(address, c.state)) << static_cast<int>(RecordOf(address)->state);
        const DownloadRecord record = *RecordOf(address);
        if (c.reason != nullptr) {
            EXPECT_EQ(record.reason, c.reason);
        }
        EXPECT_EQ(record.Path(), (TitleFolder(c.fault) / "1.mp4").string());
        EXPECT_EQ(fs::exists(record.Path()), c.fileKept);
        const std::vector<std::string> expected = c.fileKept ? std::vector<std::string>{"1.mp4"}
                                                             : std::vector<std::string>{};
        // A download waiting to retry may still hold partial files, so its folder contents are not
        // compared.
        if (c.state != DownloadState::RetryWaiting) {
            EXPECT_EQ(FilesBelow(TitleFolder(c.fault)), expected);
        }
        const pid_t aria2 = RecordedAria2Process();
        const std::multiset<std::string> uses = NetworkUseOf(SocketsOf(aria2));
        EXPECT_EQ(uses.count("udp"), 0u) << "a DHT or peer socket";
        for (const std::string& use : uses)
            EXPECT_TRUE(use == "udp" || EnsureAria2Running(DownloadSettings{}).endpoint.address.find(":" + use + "/") !=
                                            std::string::npos)
                << "aria2 listens on " << use;
    }
    // After every case: the user's own episode is unchanged, nothing was written under HOME, and
    // no name containing "evil" exists anywhere under the download folder.
    EXPECT_EQ(ReadWholeFile(TitleFolder("已有") / "第01集.mp4"), "the user's own");
    EXPECT_EQ(FilesBelow(home_ / "home"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(downloads_ / "evil.desktop"));
    for (const std::string& file : FilesBelow(downloads_))
        EXPECT_EQ(file.find("evil"), std::string::npos) << file;
}

TEST_F(Aria2DownloadTest, ARefusedFileIsFetchedAgainWhenTheSiteAnswersWithTheVideo) {
    std::string port;
    std::string address;
    {
        // The refusing site lives only in this block. Its port is saved so that a later site on
        // the same port serves the very same address.
        BundledSite html(home_, {"--fault", "html-file", "--file-size", "64k"});
        port = html.Port();
        address = html.FileAddress(Id(2), 1);
        HandToThunder(address, "第1集");
        ASSERT_TRUE(ReachesState(address, DownloadState::Failed));
    }
    // Reusing the port relies on the first site having been reaped when its block ended.
    BundledSite honest(home_, {"--file-size", "64k"}, port);
    ASSERT_EQ(honest.Port(), port);
    // 重试, as the window or a second hand-off asks for it.
    HandToThunder(address, "第1集");
    // The expected bytes come from the address's path and the 64 KiB size given to the site.
    EXPECT_TRUE(FileArrives(TitleFolder() / "第1集.mp4", FileBytes(PathOfAddress(address), 0, 64 * 1024)));
    EXPECT_TRUE(ReachesState(address, DownloadState::Complete));
    EXPECT_EQ(FilesBelow(TitleFolder()), std::vector<std::string>{"第1集.mp4"});
}

TEST_F(Aria2DownloadTest, AFinishedDownloadSurvivesAria2AndTheWindowAndIsNeverFetchedAgain) {
    const std::string address = site_->FileAddress(Id(3), 1);
    // The first fetch must finish before aria2 and the watcher are both killed and the watcher is
    // restarted.
    HandToThunder(address, "第1集");
    ASSERT_TRUE(FileArrives(TitleFolder() / "第1集.mp4", MakeSampleFile(Id(3), 1, 1)));
    ASSERT_TRUE(ReachesState(address, DownloadState::Complete));
    KillAria2();
    StopWatcher();
    StartWatcher();
    HandToThunder(address, "第1集");
    // A repeat hand-off of a finished address is marked with handedAgainAt. The second WaitFor is
    // given a further second in which a refetch would show up.
    ASSERT_TRUE(WaitFor([&] { return RecordOf(address)->handedAgainAt > 0; }));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(RecordOf(address)->state, DownloadState::Complete);
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(FilesBelow(TitleFolder()), std::vector<std::string>{"第1集.mp4"});
    const std::string log = site_->Log();
    // One log line means the site served the file exactly once.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "fetched once: " << log;

    // Its file gone, the next hand-off fetches it again under the same name.
    fs::remove(TitleFolder() / "第1集.mp4");
    // With the file removed, the same hand-off must fetch it again under the same name, with no
    // second file beside it.
    HandToThunder(address, "第1集");
    EXPECT_TRUE(FileArrives(TitleFolder() / "第1集.mp4", MakeSampleFile(Id(3), 1, 1)));
    EXPECT_EQ(FilesBelow(TitleFolder()), std::vector<std::string>{"第1集.mp4"});
}

TEST_F(Aria2DownloadTest, ASeriesRidesOutATenSecondOutageWithoutAClick) {
    constexpr std::int64_t kSize = 1 << 20;
    // 1 MiB at 256 KiB/s takes about four seconds per file. That leaves time to stop the site
    // partway through episode 1.
    auto slow = std::make_unique<BundledSite>(home_, std::vector<std::string>{"--file-size", "1m", "--rate", "256k"});
    const std::string port = slow->Port();
    std::vector<std::string> addresses;
    for (int episode = 1; episode <= 4; ++episode) {
        addresses.push_back(slow->FileAddress(Id(4), episode));
        HandToThunder(addresses.back(), "第" + std::to_string(episode) + "集");
    }
    std::error_code noFile;
    ASSERT_TRUE(
        WaitFor([&] { return fs::file_size(TitleFolder() / "第1集.mp4", noFile) > 200 * 1024 && !noFile; }, 20s));
    slow.reset();
    std::this_thread::sleep_for(10s);
    // The restarted site is on the same port, so all four addresses stay valid without a new
    // hand-off.
    slow = std::make_unique<BundledSite>(home_, std::vector<std::string>{"--file-size", "1m", "--rate", "256k"}, port);
    ASSERT_EQ(slow->Port(), port);
    for (int episode = 1; episode <= 4; ++episode)
        EXPECT_TRUE(FileArrives(TitleFolder() / ("第" + std::to_string(episode) + "集.mp4"),
                                FileBytes(PathOfAddress(addresses[episode - 1]), 0, kSize), 90s))
            << "episode " << episode;
    EXPECT_EQ(FilesBelow(TitleFolder()).size(), 4u);
    // "bytes=0-" would be a restart. A range starting at a non-zero byte shows a download went on
    // from where it stopped.
    EXPECT_TRUE(boost::regex_search(slow->Log(), boost::regex("range=\"bytes=[1-9][0-9]*-")))
        << "resumed, not restarted";
}

// However the watcher and aria2 are killed during a run of hand-offs, the
// next start gives aria2 each unfinished download once and every file ends
// whole, under its own name.
TEST_F(Aria2DownloadTest, AKillAtAnyPointOfAHandOffLosesNothingAndDoublesNothing) {
    constexpr std::int64_t kSize = 256 * 1024;
    // 256 KiB at 256 KiB/s is about a second per file. The delays below therefore land before,
    // during and after the first fetches.
    BundledSite slow(home_, {"--file-size", "256k", "--rate", "256k"});
    const std::chrono::milliseconds delays[] = {0ms, 150ms, 600ms, 1500ms};
    int round = 0;
    for (const auto delay : delays) {
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " ms");
        // Each round uses a new title, and Id(round) for rounds 1 to 4, so earlier rounds' files
        // never count toward a later round.
        const std::string title = "剧" + std::to_string(++round);
        std::vector<std::string> addresses;
        for (int episode = 1; episode <= 3; ++episode) {
            addresses.push_back(slow.FileAddress(Id(round), episode));
            HandToThunder(addresses.back(), "第" + std::to_string(episode) + "集", title);
        }
        std::this_thread::sleep_for(delay);
        StopWatcher();
        // aria2 is killed only if a process is recorded. At 0 ms there may be none yet.
        if (const pid_t aria2 = RecordedAria2Process(); aria2 > 0)
            ::kill(aria2, SIGKILL);
        StartWatcher();
        for (int episode = 1; episode <= 3; ++episode)
            EXPECT_TRUE(FileArrives(TitleFolder(title) / ("第" + std::to_string(episode) + "集.mp4"),
                                    FileBytes(PathOfAddress(addresses[episode - 1]), 0, kSize)))
                << "episode " << episode;
        EXPECT_EQ(FilesBelow(TitleFolder(title)).size(), 3u);
        for (const std::string& address : addresses)
            EXPECT_TRUE(ReachesState(address, DownloadState::Complete)) << address;
    }
    // The store and aria2 agree: nothing unfinished, nothing left in aria2.
    EXPECT_TRUE(WaitFor([&] {
        const auto tasks = Aria2Tasks();
        // Passes when aria2 lists no task at all, or only removed ones.
        return std::none_of(tasks.begin(), tasks.end(), [](const auto& task) { return task.second != "removed"; });
    }));
}

TEST_F(Aria2DownloadTest, AnInjectedSessionTaskIsKeptAsideAndNeverLoaded) {
    // Stopping the watcher first keeps it from writing the session file while the test prepares
    // it.
    StopWatcher();
    const EngineFiles files = DefaultEngineFiles();
    fs::create_directories(files.folder);
    // Both entries use aria2's input-file form, an address line followed by indented options. One
    // points its dir outside the downloads. The other points through a symlink into HOME.
    const std::string injected = site_->FileAddress(Id(3), 1) + "\n dir=" + (home_ / "autostart").string() +
                                 "\n out=x.desktop\n";
    const std::string linked = site_->FileAddress(Id(3), 2) + "\n dir=" + (TitleFolder() / "链接").string() +
                               "\n out=y.mp4\n";
    fs::create_directories(TitleFolder());
    // Makes the title folder's "链接" entry a symlink to HOME, so a dir under it resolves outside
    // the download folder.
    fs::create_directory_symlink(home_ / "home", TitleFolder() / "链接");
    std::ofstream(files.session) << injected << linked;
    StartWatcher();
    const std::string address = site_->FileAddress(Id(3), 3);
    HandToThunder(address, "第3集");
    EXPECT_TRUE(FileArrives(TitleFolder() / "第3集.mp4", MakeSampleFile(Id(3), 1, 3)));
    EXPECT_FALSE(fs::exists(home_ / "autostart"));
    EXPECT_EQ(FilesBelow(home_ / "home"), std::vector<std::string>{});
    // Both entries must have been moved, byte for byte, to keptAside. Meanwhile the new hand-off
    // still completes, and nothing appears in the places they named.
    EXPECT_EQ(ReadWholeFile(files.keptAside), injected + linked);
}

// With its window hidden the watcher follows what is handed over, and once
// nothing is left it ends aria2 and itself.
TEST_F(Aria2DownloadTest, TheSpeedLimitReachesAria2AtItsStartAndWhileItRuns) {
    StopWatcher();
    // With the watcher stopped and any running aria2 killed, EnsureAria2Running must start a fresh
    // one from the settings just written.
    if (RecordedAria2Process() > 0)
        KillAria2();
    DownloadSettings settings;
    // 64 KiB is 64 × 1024 = 65536 bytes, the value expected below.
    settings.speedLimitKiB = 64;
    ASSERT_TRUE(WriteDownloadSettings(settings));
    const EngineStart engine = EnsureAria2Running(ReadDownloadSettings());
    ASSERT_TRUE(engine.ok) << engine.error;
    const auto limit = [&] {
        const Aria2Reply reply = CallAria2(engine.endpoint, "aria2.getGlobalOption", nlohmann::json::array());
        // Returns "?" when the option is absent, and the call's error text when the call fails, so
        // the EXPECT shows which of the two happened.
        return reply.ok ? reply.result.value("max-overall-download-limit", std::string("?")) : reply.error;
    };
    EXPECT_EQ(limit(), "65536");
    // A limit of 0 is sent to the running aria2 through changeGlobalOption, with no restart.
    settings.speedLimitKiB = 0;
    EXPECT_TRUE(
        CallAria2(engine.endpoint, "aria2.changeGlobalOption", nlohmann::json::array({ChangedGlobalOptions(settings)}))
            .ok);
    EXPECT_EQ(limit(), "0");
}

TEST_F(Aria2DownloadTest, NothingLeftAndNoWindowAria2EndsAndSoDoesTheWatcher) {
    StopWatcher();
    // Starts the watcher with "--background" in place of the usual one.
    const pid_t background = StartProcess({std::string(MOCHUAN_BIN_DIR) + "/mochuan-downloads", "--background"},
                                          (home_ / "background.out").string(), (home_ / "background.err").string());
    const std::string address = site_->FileAddress(Id(0), 1);
    {
        const auto store = DownloadStore::Open(DownloadStorePath());
        // Hands the file over directly through the store, with no component involved. The store is
        // closed when the block ends, before the wait below.
        ASSERT_EQ(store->HandOver({address, "某剧", "第1集", "", "", downloads_.string(), 4}, 1).outcome,
                  HandOffOutcome::Added);
    }
    ASSERT_TRUE(ReachesState(address, DownloadState::Complete));
    const pid_t aria2 = RecordedAria2Process();
    ASSERT_GT(aria2, 0);
    int status = -1;
    // The watcher must exit with status 0 within 30 s once the download is complete and nothing
    // else is queued.
    EXPECT_TRUE(WaitFor([&] { return ::waitpid(background, &status, WNOHANG) == background; }, 30s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(WaitFor([&] { return Gone(aria2); }, 5s)) << "aria2 still runs";
    // kill with signal 0 only tests whether the process exists. It is killed and reaped only if
    // the waits above failed.
    if (::kill(background, 0) == 0) {
        ::kill(background, SIGKILL);
        ::waitpid(background, nullptr, 0);
    }
}

}  // namespace

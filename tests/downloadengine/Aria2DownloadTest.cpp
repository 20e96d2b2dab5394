// The shipped components over a real aria2, fetching from the bundled site:
// each call is made as the program makes it, in a temporary data home and
// download folder, with the site and aria2 on free ports.
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "downloadengine/Aria2Engine.h"
#include "downloadengine/DownloadFiles.h"
#include "downloadengine/QueuedAddresses.h"
#include "downloadengine/TaskListing.h"
#include "downloadengine/TaskRetry.h"
#include "downloadengine/TaskRows.h"
#include "platform/Automation.h"
#include "platform/Processes.h"
#include "site/SiteCatalogue.h"
#include "site/SiteFiles.h"
#include "site/SitePages.h"
#include "tests/support/LoopbackSite.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return WaitUntil(done, limit, [] { std::this_thread::sleep_for(50ms); });
}

// The bundled site on a free port, logging its requests.
class BundledSite {
public:
    BundledSite(const fs::path& folder, int delayMs, const std::vector<std::string>& extra = {},
                const std::string& port = "0")
        : output_(folder / ("site-" + std::to_string(delayMs) + "-" + std::to_string(++count_) + ".out")),
          log_(folder / ("site-" + std::to_string(delayMs) + "-" + std::to_string(count_) + ".log")) {
        const std::string program = std::string(MOCHUAN_BIN_DIR) + "/mochuan-site";
        std::vector<std::string> args{program, "--port",     port, "--delay-ms", std::to_string(delayMs),
                                      "--log", log_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = StartProcess(args, output_.string());
        WaitFor([&] { return ReadWholeFile(output_).find("ready on ") != std::string::npos; }, 20s);
        const std::string ready = ReadWholeFile(output_);
        const auto at = ready.find("ready on ");
        if (at != std::string::npos)
            base_ = ready.substr(at + 9, ready.find('\n', at) - at - 9);
    }
    ~BundledSite() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& Base() const { return base_; }
    std::string Log() const { return ReadWholeFile(log_); }
    std::string FileAddress(int titleId, int episode) const {
        return base_ + "/file/" + std::to_string(titleId) + "/mp4/" + std::to_string(episode) + ".mp4";
    }

private:
    static inline int count_ = 0;
    fs::path output_;
    fs::path log_;
    std::string base_;
    pid_t pid_ = 0;
};

class Aria2DownloadTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v aria2c >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "aria2c is not installed (scripts/setup.sh installs it)";
        home_ = MakeTempFolder("aria2-download");
        ASSERT_FALSE(home_.empty());
        downloads_ = home_ / "下载";
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        setenv("MOCHUAN_DOWNLOAD_WINDOW", "", 1);  // no window in these tests
        fs::create_directories(home_ / "config");
        std::ofstream(home_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads_.string() << "\"\n";
        site_ = std::make_unique<BundledSite>(home_, 0);
        ASSERT_FALSE(site_->Base().empty()) << "the bundled site did not start";
        catalogue_ = BuildSiteCatalogue();
        for (int id = 1; const SiteTitle* title = FindSiteTitle(catalogue_, id); ++id)
            if (title->formats[1] && title->episodes >= 4)
                titles_.push_back(id);
        ASSERT_GE(titles_.size(), 5u);
    }

    // The id of the n-th title that has at least four episodes as mp4.
    int Id(int n) const { return titles_.at(static_cast<std::size_t>(n)); }

    void TearDown() override {
        if (home_.empty())
            return;
        if (const pid_t aria2 = RecordedAria2Process(); aria2 > 0) {
            ::kill(aria2, SIGKILL);
            ::waitpid(aria2, nullptr, 0);
        }
        site_.reset();
        unsetenv("MOCHUAN_DOWNLOAD_WINDOW");
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // As the program calls the shipped component for one ticked file.
    void HandToThunder(const std::string& address, const std::string& item, const std::string& referer) {
        const AutomationObject agent{std::string(MOCHUAN_BIN_DIR) + "/components/ThunderAgent.Agent"};
        const AutomationContext context{Utf8ToAnsi("某剧"), Utf8ToAnsi(item), referer, "TestAgent/2.0"};
        CallAutomationMethodInContext(agent, "AddTask", {MakeThunderLink(address)}, context);
        CallAutomationMethodInContext(agent, "CommitTasks", {}, context);
    }
    void HandToFlashGet(const std::string& address, const AutomationContext& context) {
        const AutomationObject catcher{std::string(MOCHUAN_BIN_DIR) + "/components/FG2CatchUrl.Netscape"};
        CallAutomationMethodInContext(catcher, "AddUrl", {address, "", address}, context);
    }

    bool FileArrives(const fs::path& path, const std::string& bytes) {
        return WaitFor([&] { return ReadWholeFile(path) == bytes && !fs::exists(path.string() + ".aria2"); });
    }

    Aria2Endpoint Engine() {
        const EngineStart start = EnsureAria2Running(DownloadSettings{});
        EXPECT_TRUE(start.ok) << start.error;
        return start.endpoint;
    }

    // Every task aria2 knows, as status per gid.
    std::vector<nlohmann::json> Tasks(const Aria2Endpoint& endpoint) {
        std::vector<nlohmann::json> tasks;
        const nlohmann::json keys = {"gid", "status", "errorMessage", "files"};
        for (const auto& [method, params] : {std::pair{"aria2.tellActive", nlohmann::json::array({keys})},
                                             std::pair{"aria2.tellWaiting", nlohmann::json::array({0, 1000, keys})},
                                             std::pair{"aria2.tellStopped", nlohmann::json::array({0, 1000, keys})}}) {
            const Aria2Reply reply = CallAria2(endpoint, method, params);
            EXPECT_TRUE(reply.ok) << method << ": " << reply.error;
            for (const auto& task : reply.result)
                tasks.push_back(task);
        }
        return tasks;
    }

    fs::path TitleFolder() const { return downloads_ / "墨川手机视频" / "某剧"; }
    std::vector<std::string> FilesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path home_;
    fs::path downloads_;
    std::unique_ptr<BundledSite> site_;
    SiteCatalogue catalogue_;
    std::vector<int> titles_;
};

TEST_F(Aria2DownloadTest, BothComponentsDeliverTheSitesBytesUnderTheItemNamesWithRefererAndAgent) {
    const std::string page = site_->Base() + "/down/1/mp4";
    HandToThunder(site_->FileAddress(Id(1), 1), "第1集", page);
    HandToThunder(site_->FileAddress(Id(1), 2), "第2集", page);
    HandToFlashGet(site_->FileAddress(Id(1), 3), {Utf8ToAnsi("某剧"), Utf8ToAnsi("第3集"), page, "TestAgent/2.0"});
    // Called by hand, without context: the address's own name, no Referer.
    HandToFlashGet(site_->FileAddress(Id(1), 4), {});

    for (int episode = 1; episode <= 3; ++episode)
        EXPECT_TRUE(
            FileArrives(TitleFolder() / ("第" + std::to_string(episode) + "集.mp4"), MakeSampleFile(Id(1), 1, episode)))
            << "episode " << episode;
    EXPECT_TRUE(FileArrives(downloads_ / "墨川手机视频" / "4.mp4", MakeSampleFile(Id(1), 1, 4)));

    const std::string log = site_->Log();
    for (int episode = 1; episode <= 3; ++episode)
        EXPECT_NE(log.find("GET /file/" + std::to_string(Id(1)) + "/mp4/" + std::to_string(episode) +
                           ".mp4 HTTP/1.1 referer=\"" + page + "\" agent=\"TestAgent/2.0\""),
                  std::string::npos)
            << log;
    EXPECT_NE(log.find("GET /file/" + std::to_string(Id(1)) + "/mp4/4.mp4 HTTP/1.1 referer=\"\" agent=\"aria2/"),
              std::string::npos)
        << log;
}

TEST_F(Aria2DownloadTest, TheSameAddressTwiceIsOneTaskAndAnExistingFileIsNeverOverwritten) {
    fs::create_directories(TitleFolder());
    std::ofstream(TitleFolder() / "第1集.mp4") << "the user's own file";
    const std::string address = site_->FileAddress(Id(2), 1);
    HandToThunder(address, "第1集", "");
    HandToThunder(address, "第1集", "");

    EXPECT_TRUE(FileArrives(TitleFolder() / "第1集.1.mp4", MakeSampleFile(Id(2), 1, 1)));
    EXPECT_EQ(ReadWholeFile(TitleFolder() / "第1集.mp4"), "the user's own file");
    EXPECT_FALSE(fs::exists(TitleFolder() / "第1集.2.mp4"));
    EXPECT_EQ(Tasks(Engine()).size(), 1u);
}

TEST_F(Aria2DownloadTest, AMissingFileShowsAriasReasonAndTheOthersGoOn) {
    const std::string missing = site_->Base() + "/file/999999/mp4/1.mp4";
    HandToFlashGet(missing, {Utf8ToAnsi("某剧"), Utf8ToAnsi("坏"), "", ""});
    HandToFlashGet(site_->FileAddress(Id(1), 1), {Utf8ToAnsi("某剧"), Utf8ToAnsi("好"), "", ""});

    EXPECT_TRUE(FileArrives(TitleFolder() / "好.mp4", MakeSampleFile(Id(1), 1, 1)));
    const Aria2Endpoint endpoint = Engine();
    nlohmann::json failed;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& task : Tasks(endpoint))
            if (task.value("status", "") == "error")
                failed = task;
        return !failed.is_null();
    }));
    EXPECT_NE(failed.value("errorMessage", "").find("not found"), std::string::npos) << failed.dump();
    EXPECT_FALSE(fs::exists(TitleFolder() / "坏.mp4"));
}

TEST_F(Aria2DownloadTest, PauseHoldsATaskAndResumeFinishesIt) {
    BundledSite slow(home_, 1500);
    HandToThunder(slow.FileAddress(Id(3), 1), "第1集", "");
    const Aria2Endpoint endpoint = Engine();
    std::vector<nlohmann::json> tasks = Tasks(endpoint);
    ASSERT_EQ(tasks.size(), 1u);
    const std::string gid = tasks[0].value("gid", "");
    ASSERT_TRUE(CallAria2(endpoint, "aria2.forcePause", {gid}).ok);
    ASSERT_TRUE(WaitFor([&] { return Tasks(endpoint)[0].value("status", "") == "paused"; }));
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(fs::exists(TitleFolder() / "第1集.mp4") &&
                 ReadWholeFile(TitleFolder() / "第1集.mp4") == MakeSampleFile(Id(3), 1, 1));

    ASSERT_TRUE(CallAria2(endpoint, "aria2.unpause", {gid}).ok);
    EXPECT_TRUE(FileArrives(TitleFolder() / "第1集.mp4", MakeSampleFile(Id(3), 1, 1)));
}

TEST_F(Aria2DownloadTest, AKilledAria2FinishesTheFileAfterItsSessionIsRestored) {
    BundledSite slow(home_, 2000);
    HandToThunder(slow.FileAddress(Id(4), 1), "第1集", "");
    HandToThunder(slow.FileAddress(Id(4), 2), "第2集", "");
    const pid_t first = RecordedAria2Process();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(
        WaitFor([&] { return slow.Log().find("/file/" + std::to_string(Id(4)) + "/mp4/") != std::string::npos; }));
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);

    // The next hand-off (or the download window) starts aria2 again.
    HandToThunder(site_->FileAddress(Id(4), 3), "第3集", "");
    EXPECT_NE(RecordedAria2Process(), first);
    for (int episode = 1; episode <= 3; ++episode)
        EXPECT_TRUE(
            FileArrives(TitleFolder() / ("第" + std::to_string(episode) + "集.mp4"), MakeSampleFile(Id(4), 1, episode)))
            << "episode " << episode;
}

TEST_F(Aria2DownloadTest, AKillRightAfterAHandOffLosesNoFileAndBringsNoRemovedOneBack) {
    BundledSite slow(home_, 2000);
    HandToThunder(slow.FileAddress(Id(5), 1), "第1集", "");
    Aria2Endpoint endpoint = Engine();
    std::vector<nlohmann::json> tasks = Tasks(endpoint);
    ASSERT_EQ(tasks.size(), 1u);
    // Removed as the window removes it.
    CallAria2(endpoint, "aria2.forceRemove", {tasks[0].value("gid", "")});
    ASSERT_TRUE(WaitFor([&] { return Tasks(endpoint)[0].value("status", "") == "removed"; }));
    CallAria2(endpoint, "aria2.removeDownloadResult", {tasks[0].value("gid", "")});
    CallAria2(endpoint, "aria2.saveSession");

    HandToThunder(slow.FileAddress(Id(5), 2), "第2集", "");
    const pid_t first = RecordedAria2Process();
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);

    HandToThunder(site_->FileAddress(Id(5), 3), "第3集", "");
    endpoint = Engine();
    EXPECT_NE(endpoint.process, first);
    for (int episode = 2; episode <= 3; ++episode)
        EXPECT_TRUE(
            FileArrives(TitleFolder() / ("第" + std::to_string(episode) + "集.mp4"), MakeSampleFile(Id(5), 1, episode)))
            << "episode " << episode;
    EXPECT_EQ(Tasks(endpoint).size(), 2u);
    EXPECT_EQ(FilesIn(TitleFolder()), (std::vector<std::string>{"第2集.mp4", "第3集.mp4"}));
}

TEST_F(Aria2DownloadTest, WithoutAria2TheMessageNamesThePackageAndTheFilesWaitForIt) {
    const std::string path = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    const EngineStart start = EnsureAria2Running(DownloadSettings{});
    HandToThunder(site_->FileAddress(Id(0), 1), "第1集", "");
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(start.ok);
    EXPECT_NE(start.error.find("apt install aria2"), std::string::npos) << start.error;
    EXPECT_EQ(RecordedAria2Process(), 0);

    // Once aria2 can be started, the next hand-off brings the kept one along.
    HandToThunder(site_->FileAddress(Id(0), 2), "第2集", "");
    EXPECT_TRUE(FileArrives(TitleFolder() / "第1集.mp4", MakeSampleFile(Id(0), 1, 1)));
    EXPECT_TRUE(FileArrives(TitleFolder() / "第2集.mp4", MakeSampleFile(Id(0), 1, 2)));
}

TEST_F(Aria2DownloadTest, DeletingAFailedTwinLeavesTheFinishedEpisode) {
    // Two items of one page under one name; the second's address is missing.
    HandToThunder(site_->FileAddress(Id(1), 1), "第1集", "");
    ASSERT_TRUE(FileArrives(TitleFolder() / "第1集.mp4", MakeSampleFile(Id(1), 1, 1)));
    HandToThunder(site_->Base() + "/file/999999/mp4/1.mp4", "第1集", "");
    const Aria2Endpoint endpoint = Engine();
    const nlohmann::json keys = TaskRowKeys();
    std::vector<TaskRow> rows;
    ASSERT_TRUE(WaitFor([&] {
        const Aria2Reply reply = CallAria2(endpoint, "system.multicall",
                                           {{{{"methodName", "aria2.tellStopped"}, {"params", {0, 10, keys}}}}});
        rows = reply.ok ? ReadTaskRows(reply.result) : std::vector<TaskRow>{};
        return rows.size() == 2;
    }));
    const auto failed = std::find_if(rows.begin(), rows.end(),
                                     [](const TaskRow& r) { return r.state == TaskState::Error; });
    ASSERT_NE(failed, rows.end());
    EXPECT_NE(failed->path, (TitleFolder() / "第1集.mp4").string()) << "the second gets a free name of its own";

    // As the window deletes it, also when aria2 names the finished file.
    for (const std::string& path : {failed->path, (TitleFolder() / "第1集.mp4").string()}) {
        TaskRow row = *failed;
        row.path = path;
        const std::string file = FileToDelete(row, rows, RecordedTaskFile(DefaultEngineFiles().taskFiles, row.gid),
                                              downloads_.string());
        if (!file.empty())
            DeleteTaskFile(file, downloads_.string());
    }
    EXPECT_EQ(ReadWholeFile(TitleFolder() / "第1集.mp4"), MakeSampleFile(Id(1), 1, 1));
}

TEST_F(Aria2DownloadTest, AForeignListenerOnTheOldPortGetsNothing) {
    const Aria2Endpoint first = Engine();
    ASSERT_GT(first.process, 0);
    ::kill(first.process, SIGKILL);
    ::waitpid(first.process, nullptr, 0);

    std::mutex mutex;
    std::vector<std::string> heard;
    LoopbackSite foreign;
    foreign.Server().Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        heard.push_back(request.body);
        response.set_content(R"({"result":"OK"})", "application/json");
    });
    // The killed aria2 leaves its connections waiting on the port.
    foreign.Server().set_socket_options([](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int port = std::stoi(first.address.substr(first.address.rfind(':') + 1));
    ASSERT_TRUE(foreign.Start(port));

    EXPECT_FALSE(CallAria2(first, "aria2.getGlobalStat").ok);
    const Aria2Endpoint second = Engine();
    EXPECT_NE(second.process, first.process);
    EXPECT_NE(second.address, first.address);
    HandToThunder(site_->FileAddress(Id(2), 1), "第1集", "");
    EXPECT_TRUE(FileArrives(TitleFolder() / "第1集.mp4", MakeSampleFile(Id(2), 1, 1)));
    foreign.Stop();
    const std::lock_guard lock(mutex);
    EXPECT_TRUE(heard.empty()) << heard.front();
}

TEST_F(Aria2DownloadTest, AnInjectedSessionTaskIsKeptAsideAndNeverLoaded) {
    const EngineFiles files = DefaultEngineFiles();
    fs::create_directories(files.folder);
    const std::string injected = site_->FileAddress(Id(3), 1) + "\n dir=" + (home_ / "autostart").string() +
                                 "\n out=x.desktop\n allow-overwrite=true\n";
    const std::string kept = site_->FileAddress(Id(3), 2) + "\n dir=" + TitleFolder().string() + "\n out=第2集.mp4\n";
    std::ofstream(files.session) << injected << kept;

    const Aria2Endpoint endpoint = Engine();
    EXPECT_TRUE(FileArrives(TitleFolder() / "第2集.mp4", MakeSampleFile(Id(3), 1, 2)));
    EXPECT_EQ(Tasks(endpoint).size(), 1u);
    EXPECT_FALSE(fs::exists(home_ / "autostart"));
    EXPECT_EQ(ReadWholeFile(files.keptAside), injected);
}

// Large files, sent slowly enough to be stopped halfway: every way a
// download is stopped and taken up again ends in one file, under its own
// name, holding the site's exact bytes.
enum class Interruption { PauseAndResume, HandOverAgainWhilePaused, KillAria2, SiteGoneThenRetry };

class Aria2ResumeTest : public Aria2DownloadTest {
protected:
    Aria2Caller Caller(const Aria2Endpoint& endpoint) {
        return [endpoint](const std::string& method, const nlohmann::json& params) {
            return CallAria2(endpoint, method, params);
        };
    }
    std::optional<TaskRow> OnlyTask(const Aria2Endpoint& endpoint) {
        const TaskListing listing = ReadTaskListing(Caller(endpoint), TaskRowKeys(), true);
        std::vector<TaskRow> rows = listing.active;
        rows.insert(rows.end(), listing.waiting.begin(), listing.waiting.end());
        rows.insert(rows.end(), listing.stopped.begin(), listing.stopped.end());
        if (rows.size() != 1)
            return std::nullopt;
        return rows[0];
    }
    std::int64_t Received(const Aria2Endpoint& endpoint) {
        const std::optional<TaskRow> row = OnlyTask(endpoint);
        return row ? row->doneBytes : 0;
    }
};

TEST_F(Aria2ResumeTest, AStoppedDownloadGoesOnInItsOwnFileWithTheSitesBytes) {
    constexpr std::int64_t kSize = 1 << 20;
    const struct {
        Interruption how;
        bool ranges;
    } cases[] = {
        {Interruption::PauseAndResume, true},           {Interruption::PauseAndResume, false},
        {Interruption::HandOverAgainWhilePaused, true}, {Interruption::KillAria2, true},
        {Interruption::SiteGoneThenRetry, true},        {Interruption::SiteGoneThenRetry, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index) + (c.ranges ? " with ranges" : " without"));
        // A file of its own for each case.
        const int title = Id(index / 4), episode = 1 + index % 4;
        ++index;
        std::vector<std::string> options{"--file-size", "1m", "--rate", "256k"};
        if (!c.ranges)
            options.insert(options.end(), {"--fault", "ignore-ranges"});
        auto site = std::make_unique<BundledSite>(home_, 0, options);
        ASSERT_FALSE(site->Base().empty());
        const std::string address = site->FileAddress(title, episode);
        const std::string item = "集" + std::to_string(episode);
        const fs::path file = TitleFolder() / (item + ".mp4");
        HandToThunder(address, item, "");
        Aria2Endpoint endpoint = Engine();
        // Far enough that aria2 has written its control file at least once.
        ASSERT_TRUE(
            WaitFor([&] { return Received(endpoint) >= 300 * 1024 && fs::exists(file.string() + ".aria2"); }, 20s));

        switch (c.how) {
            case Interruption::PauseAndResume:
            case Interruption::HandOverAgainWhilePaused: {
                ASSERT_TRUE(CallAria2(endpoint, "aria2.forcePause", {OnlyTask(endpoint)->gid}).ok);
                ASSERT_TRUE(WaitFor([&] { return OnlyTask(endpoint)->state == TaskState::Paused; }));
                if (c.how == Interruption::PauseAndResume) {
                    ASSERT_TRUE(ResumeTask(Caller(endpoint), *OnlyTask(endpoint)));
                } else {
                    HandToThunder(address, item, "");
                }
                break;
            }
            case Interruption::KillAria2: {
                const pid_t aria2 = RecordedAria2Process();
                ::kill(aria2, SIGKILL);
                ::waitpid(aria2, nullptr, 0);
                endpoint = Engine();
                break;
            }
            case Interruption::SiteGoneThenRetry: {
                const std::string port = site->Base().substr(site->Base().rfind(':') + 1);
                site.reset();
                ASSERT_TRUE(WaitFor([&] { return OnlyTask(endpoint)->state == TaskState::Error; }));
                site = std::make_unique<BundledSite>(home_, 0, options, port);
                ASSERT_EQ(site->Base().substr(site->Base().rfind(':') + 1), port);
                if (c.ranges) {
                    ASSERT_FALSE(RetryRecordedTask(Caller(endpoint), *OnlyTask(endpoint), address).empty());
                } else {
                    HandToThunder(address, item, "");
                }
                break;
            }
        }
        EXPECT_TRUE(FileArrives(file, FileBytes(PathOfAddress(address), 0, kSize)));
        EXPECT_EQ(FilesIn(TitleFolder()), std::vector<std::string>{item + ".mp4"}) << "a sibling or a leftover";
        const std::optional<TaskRow> task = OnlyTask(endpoint);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->state, TaskState::Complete);
        // However it went on, the address is known as queued: handed over
        // again, it stays one finished task.
        HandToThunder(address, item, "");
        const std::optional<TaskRow> again = OnlyTask(endpoint);
        ASSERT_TRUE(again) << "the address was queued a second time";
        EXPECT_EQ(again->gid, task->gid);
        // Where the site allows ranges, what had come is not fetched again.
        if (c.ranges) {
            EXPECT_TRUE(boost::regex_search(site->Log(), boost::regex("range=\"bytes=[1-9][0-9]*-"))) << site->Log();
        }
        // The next case starts from an empty engine.
        CallAria2(endpoint, "aria2.purgeDownloadResult");
        fs::remove(file);
    }
}

// aria2 killed before it saved the session after a hand-off: the task comes
// back from the program's note, and what aria2 had begun stays the task's
// own file: a partial one goes on in place, a finished one is left alone.
TEST_F(Aria2ResumeTest, AKillBeforeAria2SavesLeavesNoSiblingOfWhatItHadBegun) {
    constexpr std::int64_t kSize = 1 << 20;
    BundledSite fast(home_, 0, {"--file-size", "1m"});
    BundledSite slow(home_, 0, {"--file-size", "1m", "--rate", "256k"});
    ASSERT_FALSE(fast.Base().empty());
    ASSERT_FALSE(slow.Base().empty());
    const int title = Id(8);
    const std::string finished = fast.FileAddress(title, 1), partial = slow.FileAddress(title, 2);
    const fs::path finishedFile = TitleFolder() / "第1集.mp4", partialFile = TitleFolder() / "第2集.mp4";
    HandToThunder(finished, "第1集", "");
    Aria2Endpoint endpoint = Engine();
    ASSERT_TRUE(FileArrives(finishedFile, FileBytes(PathOfAddress(finished), 0, kSize)));
    HandToThunder(partial, "第2集", "");
    std::error_code noFile;
    ASSERT_TRUE(WaitFor(
        [&] {
            return fs::exists(partialFile.string() + ".aria2") && fs::file_size(partialFile, noFile) >= 300 * 1024 &&
                   !noFile;
        },
        20s));
    const pid_t aria2 = RecordedAria2Process();
    ::kill(aria2, SIGKILL);
    ::waitpid(aria2, nullptr, 0);
    // As if aria2 had saved nothing since the hand-offs.
    const EngineFiles files = DefaultEngineFiles();
    std::ofstream(files.session, std::ios::trunc).close();
    fs::last_write_time(files.session, fs::file_time_type::clock::now() - std::chrono::minutes(1));

    HandToThunder(fast.FileAddress(title, 3), "第3集", "");
    endpoint = Engine();
    EXPECT_TRUE(FileArrives(partialFile, FileBytes(PathOfAddress(partial), 0, kSize)));
    EXPECT_TRUE(
        FileArrives(TitleFolder() / "第3集.mp4", FileBytes(PathOfAddress(fast.FileAddress(title, 3)), 0, kSize)));
    EXPECT_EQ(FileBytes(PathOfAddress(finished), 0, kSize), ReadWholeFile(finishedFile));
    EXPECT_EQ(FilesIn(TitleFolder()), (std::vector<std::string>{"第1集.mp4", "第2集.mp4", "第3集.mp4"})) << "a sibling";
    EXPECT_TRUE(boost::regex_search(slow.Log(), boost::regex("range=\"bytes=[1-9][0-9]*-"))) << slow.Log();
}

TEST_F(Aria2ResumeTest, TenThousandTasksAreListedAndAnAddressAmongThemIsFoundOnce) {
    const Aria2Endpoint endpoint = Engine();
    const std::string longPart(300, 'x');
    std::vector<std::string> addresses;
    for (int i = 0; i < 10000; ++i)
        addresses.push_back(site_->Base() + "/file/" + std::to_string(i) + "/" + longPart + ".mp4");
    // Added paused, in batches, as many hand-offs would have over time.
    for (std::size_t first = 0; first < addresses.size(); first += 500) {
        nlohmann::json calls = nlohmann::json::array();
        for (std::size_t i = first; i < first + 500; ++i)
            calls.push_back({{"methodName", "aria2.addUri"},
                             {"params", {{addresses[i]}, {{"pause", "true"}, {"dir", (home_ / "many").string()}}}}});
        ASSERT_TRUE(CallAria2(endpoint, "system.multicall", {calls}, 30s).ok);
    }
    const TaskListing listing = ReadTaskListing(Caller(endpoint), TaskRowKeys(), true);
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.waiting.size(), 10000u);
    EXPECT_EQ(listing.counts.waiting, 10000);

    // The index is built once from aria2's lists, then answers by itself.
    const std::string index = QueuedAddressIndexPath(DefaultEngineFiles().folder);
    const std::optional<TaskRow> found = FindQueuedAddress(Caller(endpoint), index, addresses[9999]);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->address, addresses[9999]);
    EXPECT_FALSE(FindQueuedAddress(Caller(endpoint), index, site_->Base() + "/file/none.mp4"));
    EXPECT_TRUE(FindQueuedAddress(Caller(endpoint), index, addresses[5000]));
    // Handed over again through the component: still one task for it.
    HandToFlashGet(addresses[5000], {});
    // The resumed task may move from one list to the next while they are
    // read: tasks are told apart by their id.
    const TaskListing after = ReadTaskListing(Caller(endpoint), TaskRowKeys(), true);
    std::set<std::string> gids;
    for (const std::vector<TaskRow>* list : {&after.active, &after.waiting, &after.stopped})
        for (const TaskRow& row : *list)
            gids.insert(row.gid);
    EXPECT_EQ(gids.size(), 10000u);
}

}  // namespace

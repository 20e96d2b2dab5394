// The built site program, started on a free port, answering over HTTP.

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "net/Fetch.h"
#include "net/SiteAddresses.h"
#include "net/UrlParts.h"
#include "site/SiteFiles.h"
#include "site/SitePages.h"
#include "tests/support/LoopbackSite.h"
#include "text/Text.h"

// Passed to posix_spawn so the site process runs with this test's environment.
extern char** environ;

namespace {

// One site process for the duration of a test; its port comes from the ready line.
class RunningSite {
public:
    explicit RunningSite(std::vector<std::string> extra) {
        // The process id and a running counter keep log files apart between instances and between
        // test processes.
        logFile_ = testing::TempDir() + "site-log-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
        // A log left from an earlier run is removed so LoggedLines sees only this site's requests.
        std::remove(logFile_.c_str());
        std::vector<std::string> args{MOCHUAN_SITE_PROGRAM, "--port", "0", "--log", logFile_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // argv points into the strings of args, so args has to outlive the spawn call.
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes to the pipe's write end, and the child closes its copy of the
        // read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // On failure pid_ is -1, so the destructor sends no signal.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so the read below sees end of file if the child exits or
        // never started, instead of waiting for ever.
        close(out[1]);

        std::string line;
        char c;
        // Reads a byte at a time up to the first newline, so nothing past the ready line is taken
        // from the pipe.
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        // The port is the number after the last colon of a line holding "ready on"; any other line
        // leaves port_ at 0, which each test's ASSERT_GT catches.
        std::size_t colon = line.rfind(':');
        if (line.find("ready on") != std::string::npos && colon != std::string::npos)
            port_ = std::atoi(line.c_str() + colon + 1);
    }
    // SIGTERM then waitpid: the child is reaped before its log is removed.
    ~RunningSite() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::remove(logFile_.c_str());
    }
    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> LoggedLines() const {
        std::ifstream in(logFile_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    static inline int counter_ = 0;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string logFile_;
};

}  // namespace

TEST(SiteServer, ServesListPagePictureAndSampleFileAndLogsEachRequest) {
    RunningSite site({});
    ASSERT_GT(site.Port(), 0);
    httplib::Client client("127.0.0.1", site.Port());
    SiteCatalogue catalogue = BuildSiteCatalogue();

    // The page served must equal MakeListPage built with this site's base address.
    auto list = client.Get("/list/1/7/p.2");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(list->body, MakeListPage(catalogue, site.Base(), 1, 2));

    const SiteTitle& title = catalogue.titles[4];
    auto thumbnail = client.Get(PathOfAddress(ThumbnailAddress(site.Base(), title)));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->body.substr(0, 3), "\xFF\xD8\xFF") << "a JPEG picture";
    auto poster = client.Get(PathOfAddress(PosterAddress(site.Base(), title)));
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->body.substr(0, 4), "\x89PNG");
    // A different title's thumbnail has different bytes.
    EXPECT_NE(client.Get(PathOfAddress(ThumbnailAddress(site.Base(), catalogue.titles[5])))->body, thumbnail->body);

    // The first format the title offers, tried in the order 0, 1, 2.
    int f = title.formats[0] ? 0 : title.formats[1] ? 1 : 2;
    auto file = client.Get(PathOfAddress(SampleFileAddress(site.Base(), title, f, 1)));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, MakeSampleFile(title.id, f, 1));

    // The update page as the program asks for it: its own address's path and
    // query, sent by its fetcher to the running site.
    const Text asked = site.Base() + UrlObjectName(UpdatePageAddress());
    EXPECT_EQ(FetchPageText(asked, FetchKind::UpdatePage), MakeUpdatePage(site.Base(), "1.0"));

    EXPECT_EQ(client.Get("/no/such/page")->status, 404);
    std::vector<std::string> lines = site.LoggedLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "GET /list/1/7/p.2 HTTP/1.1");
    // What went over the wire has the update page's form: the Chinese of
    // the author's name as escaped GBK, a 24-digit item id and a 13-digit
    // time stamp.
    EXPECT_TRUE(boost::regex_match(lines[5], boost::regex("GET /mk%C7%E0%CA%AF/blog/item/[0-9a-f]{24}\\.html"
                                                          "\\?timeStamp=[0-9]{13} HTTP/1\\.1")))
        << lines[5];
}

TEST(SiteServer, CutBodyFaultEndsTheConnectionBeforeTheAnnouncedLength) {
    RunningSite site({"--fault", "cut-body", "--fault-path", "/view/"});
    ASSERT_GT(site.Port(), 0);
    httplib::Client client("127.0.0.1", site.Port());
    // The fault covers paths under /view/: the detail page counts as a failed transfer, while
    // /movie/, outside that prefix, comes back whole.
    auto cut = client.Get("/view/1.html");
    EXPECT_FALSE(cut) << "a short body is a failed transfer";
    auto whole = client.Get("/movie/");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
}

TEST(SiteServer, HugePageFaultPadsTheListSectionAndLeavesTheRestOfThePage) {
    RunningSite site({"--fault", "huge-page"});
    ASSERT_GT(site.Port(), 0);
    httplib::Client client("127.0.0.1", site.Port());
    auto padded = client.Get("/list/1/7/p.2");
    ASSERT_TRUE(padded);
    const std::string plain = MakeListPage(BuildSiteCatalogue(), site.Base(), 1, 2);
    // The padded body is exactly kHugePagePaddingBytes longer: the padding block sits at
    // HugePagePaddingPosition, with the plain page unchanged on either side.
    ASSERT_EQ(padded->body.size(), plain.size() + kHugePagePaddingBytes);
    const std::size_t at = HugePagePaddingPosition(plain);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(padded->body.substr(0, at), plain.substr(0, at));
    EXPECT_EQ(padded->body.substr(at + kHugePagePaddingBytes), plain.substr(at));
    EXPECT_EQ(padded->body.compare(at, HugePagePaddingBlock().size(), HugePagePaddingBlock()), 0);
    // The padding sits inside the list section.
    EXPECT_LT(plain.find("<div class=\"list_p\">"), at);
    EXPECT_GT(plain.find("<div class=\"tag\">"), at);

    auto picture = client.Get("/pic/small/1.jpg");
    ASSERT_TRUE(picture);
    // Pictures stay under 1 MiB.
    EXPECT_LT(picture->body.size(), std::size_t{1} << 20) << "only list pages are padded";
}

TEST(SiteServer, StartsAgainAtOnceOnAPortWhoseLastConnectionsLingerInTimeWait) {
    // The servers that listen on the site's port here: the site itself, and
    // the tests' own servers, which set SO_REUSEADDR alone. Each is stopped
    // while a client still holds a kept-alive connection, so the server
    // closes first and its side of the connection stays in TIME_WAIT.
    for (bool siteBefore : {true, false}) {
        SCOPED_TRACE(siteBefore ? "after the site" : "after a test server");
        std::optional<httplib::Client> client;
        // ask opens a fresh kept-alive client and reports whether /movie/ answered 200; the client
        // stays in the optional, so its connection is still open when the server stops.
        auto ask = [&client](int port) {
            client.emplace("127.0.0.1", port);
            client->set_keep_alive(true);
            auto reply = client->Get("/movie/");
            return reply && reply->status == 200;
        };
        int port = 0;
        if (siteBefore) {
            RunningSite first({});
            ASSERT_GT(first.Port(), 0);
            port = first.Port();
            ASSERT_TRUE(ask(port));
        } else {
            LoopbackSite site;
            httplib::Server& server = site.Server();
            // A one-second keep-alive timeout, and SO_REUSEADDR set alone on the listening socket.
            server.set_keep_alive_timeout(1);
            server.set_socket_options([](socket_t sock) {
                int yes = 1;
                ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            });
            server.Get("/movie/",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
            ASSERT_TRUE(site.Start());
            port = site.Port();
            const bool answered = ask(port);
            // The server stops while the client still holds its connection, so the server's side
            // closes first.
            site.Stop();
            ASSERT_TRUE(answered);
        }
        // The site must bind the same port at once; the old client is reset only after that, so
        // the lingering connection is still there when it binds.
        RunningSite second({"--port", std::to_string(port)});
        client.reset();
        EXPECT_EQ(second.Port(), port);
    }
}

TEST(SiteServer, AnswersRangesAsHttpDoesUnlessToldToIgnoreThem) {
    const SiteCatalogue catalogue = BuildSiteCatalogue();
    const SiteTitle& title = catalogue.titles[2];
    // Prefers format 1, then 0, then 2.
    const int f = title.formats[1] ? 1 : title.formats[0] ? 0 : 2;
    const struct {
        std::vector<std::string> options;
        const char* range;
        int status;
        const char* contentRange;  // nullptr: none
        std::uint64_t first, length;
    } cases[] = {
        {{"--file-size", "1m"}, "", 200, nullptr, 0, 1 << 20},
        {{"--file-size", "1m"}, "bytes=0-99", 206, "bytes 0-99/1048576", 0, 100},
        {{"--file-size", "1m"}, "bytes=1000000-", 206, "bytes 1000000-1048575/1048576", 1000000, 48576},
        {{"--file-size", "1m"}, "bytes=-16", 206, "bytes 1048560-1048575/1048576", 1048560, 16},
        {{"--file-size", "1m"}, "bytes=1048576-", 416, "bytes */1048576", 0, 0},
        {{"--file-size", "1m", "--fault", "ignore-ranges"}, "bytes=500-", 200, nullptr, 0, 1 << 20},
        {{"--file-size", "1m", "--fault", "ignore-ranges"}, "bytes=1048576-", 200, nullptr, 0, 1 << 20},
        {{}, "bytes=10-19", 206, nullptr, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.range) + (c.options.size() > 2 ? " ignoring ranges" : ""));
        RunningSite site(c.options);
        ASSERT_GT(site.Port(), 0);
        const std::string path = PathOfAddress(SampleFileAddress(site.Base(), title, f, 1));
        // With --file-size the expected bytes come from FileBytes for the path, otherwise from
        // MakeSampleFile.
        const std::string whole = c.options.empty() ? MakeSampleFile(title.id, f, 1) : FileBytes(path, 0, 1 << 20);
        httplib::Client client("127.0.0.1", site.Port());
        httplib::Headers headers;
        if (*c.range)
            headers.emplace("Range", c.range);
        auto reply = client.Get(path, headers);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        if (c.contentRange) {
            EXPECT_EQ(reply->get_header_value("Content-Range"), c.contentRange);
        } else if (c.status == 200) {
            EXPECT_FALSE(reply->has_header("Content-Range"));
        }
        // EXPECT_TRUE on == keeps a body of up to a megabyte out of the failure message; only its
        // size is printed.
        EXPECT_TRUE(reply->body == whole.substr(c.first, c.length)) << reply->body.size() << " bytes";
        if (*c.range) {
            std::vector<std::string> lines = site.LoggedLines();
            ASSERT_FALSE(lines.empty());
            // The last log line records the Range header in quotes.
            EXPECT_NE(lines.back().find(std::string("range=\"") + c.range + "\""), std::string::npos) << lines.back();
        }
    }
}

TEST(SiteServer, GrowsThumbnailsToTheSizeAskedForAndLeavesPostersAsDrawn) {
    RunningSite site({"--thumbnail-size", "30k"});
    ASSERT_GT(site.Port(), 0);
    httplib::Client client("127.0.0.1", site.Port());
    const SiteCatalogue catalogue = BuildSiteCatalogue();
    const auto thumbnail = client.Get(PathOfAddress(ThumbnailAddress(site.Base(), catalogue.titles[3])));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->body.size(), 30u * 1024);
    // A grown thumbnail starts with the start marker and then a comment segment, as PadJpeg adds.
    EXPECT_EQ(thumbnail->body.substr(0, 4), "\xFF\xD8\xFF\xFE");
    const auto poster = client.Get(PathOfAddress(PosterAddress(site.Base(), catalogue.titles[3])));
    ASSERT_TRUE(poster);
    // Posters are not grown and stay below 30 KiB.
    EXPECT_LT(poster->body.size(), 30u * 1024);
}

TEST(SiteServer, CompressesPacedPagesForAClientThatAcceptsGzip) {
    // Pages are paced at 1m in total; a client that accepts gzip gets a body under half the page's
    // size.
    RunningSite site({"--total-rate", "1m", "--rate-pages"});
    ASSERT_GT(site.Port(), 0);
    const std::string page = MakeListPage(BuildSiteCatalogue(), site.Base(), 1, 2);
    httplib::Client raw("127.0.0.1", site.Port());
    raw.set_decompress(false);
    const auto packed = raw.Get("/list/1/7/p.2", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    EXPECT_LT(packed->body.size(), page.size() / 2);
    // FetchPage turns the compressed page back into the page itself.
    EXPECT_EQ(FetchPage(site.Base() + "/list/1/7/p.2", FetchKind::SitePage), page);
    // Without Accept-Encoding the same page comes back plain.
    const auto plain = raw.Get("/list/1/7/p.2");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(plain->body, page);
}

TEST(SiteServer, KeepsFileBodiesToTheirRatesPerConnectionAndInTotal) {
    const SiteCatalogue catalogue = BuildSiteCatalogue();
    const SiteTitle& title = catalogue.titles[2];
    const int f = title.formats[1] ? 1 : title.formats[0] ? 0 : 2;
    // Lower bounds only: a busy machine makes a transfer slower, never faster.
    const struct {
        std::vector<std::string> options;
        int connections;
        double leastSeconds;
    } cases[] = {
        {{"--file-size", "96k", "--rate", "64k"}, 1, 1.0},
        {{"--file-size", "64k", "--total-rate", "64k"}, 2, 1.5},
    };
    // 96 KiB at 64 KiB/s per connection is 1.5 s of sending, and two 64 KiB files sharing 64 KiB/s
    // in total are 2 s; the bounds stay below both.
    for (const auto& c : cases) {
        RunningSite site(c.options);
        ASSERT_GT(site.Port(), 0);
        const std::string path = PathOfAddress(SampleFileAddress(site.Base(), title, f, 1));
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        std::vector<std::size_t> sizes(c.connections);
        // Each client writes only its own slot of sizes; a failed request leaves 0 there, which
        // the size check below catches.
        for (int i = 0; i < c.connections; ++i)
            clients.emplace_back([&, i] {
                httplib::Client client("127.0.0.1", site.Port());
                if (auto reply = client.Get(path))
                    sizes[i] = reply->body.size();
            });
        for (std::thread& client : clients)
            client.join();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // options[3] is the rate, printed when the bound is missed.
        EXPECT_GE(took.count(), c.leastSeconds) << c.options[3];
        // options[1] is the file size, so each client must have received the whole file.
        for (std::size_t size : sizes)
            EXPECT_EQ(size, ParseByteCount(c.options[1]));
        // Pages keep their speed.
        EXPECT_TRUE(httplib::Client("127.0.0.1", site.Port()).Get("/movie/"));
    }
}

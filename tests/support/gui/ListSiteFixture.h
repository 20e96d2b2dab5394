#pragma once
// A main window over a small list site served from inside the test, with the
// data home in a fresh temporary folder. Background tasks are captured, not
// started (as in AppFixture), so a test decides where each one runs.

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/gui/CacheEntries.h"
#include "detail/gui/DetailWindowEvents.h"
#include "session/SessionState.h"
#include "tests/support/LoopbackSite.h"
#include "tests/support/TempFolder.h"
#include "tests/support/gui/AppFixture.h"
#include "tests/support/gui/GuiEvents.h"

// A site that serves fixed bodies by path and remembers what was asked for,
// over which connections, and how many requests it answered at once.
class TestSite {
public:
    // port 0: any free port. False when the port cannot be had. keepAlive:
    // connections serve many requests (and the site's stop waits up to a
    // second for idle ones); otherwise one request per connection.
    bool Start(int port = 0, bool keepAlive = false) {
        site_.Server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            int delayMs = 0;
            std::string body;
            bool found = false;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request.path);
                connections_.insert(request.remote_port);
                maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
                if (const auto d = delays_.find(request.path); d != delays_.end())
                    delayMs = d->second;
                if (const auto b = bodies_.find(request.path); b != bodies_.end()) {
                    body = b->second;
                    found = true;
                }
            }
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            {
                std::lock_guard lock(mutex_);
                --inFlight_;
            }
            if (!found) {
                response.status = 404;
                return;
            }
            std::string cacheControl;
            {
                std::lock_guard lock(mutex_);
                if (!validators_) {
                    response.set_content(body, "application/octet-stream");
                    return;
                }
                cacheControl = cacheControl_;
            }
            // As a static web server answers: a tag of the bytes, an old
            // modification date, 304 to a request that holds the tag.
            const std::string tag = "\"" + std::to_string(std::hash<std::string>()(body)) + "\"";
            response.set_header("ETag", tag);
            response.set_header("Last-Modified", "Wed, 07 Dec 2011 09:06:05 GMT");
            if (!cacheControl.empty())
                response.set_header("Cache-Control", cacheControl);
            if (request.get_header_value("If-None-Match") == tag) {
                std::lock_guard lock(mutex_);
                ++notModified_;
                response.status = 304;
                return;
            }
            response.set_content(body, "application/octet-stream");
        });
        if (keepAlive) {
            site_.Server().set_keep_alive_timeout(1);
        } else {
            // One request per connection: a kept-alive pooled connection would
            // hold the server's stop for its whole idle time-out.
            site_.Server().set_keep_alive_max_count(1);
        }
        // Without SO_REUSEPORT, so a port another server listens on is
        // refused instead of shared with it.
        site_.Server().set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        // Bound means listening: connections wait in the backlog until the
        // accept loop runs.
        return site_.Start(port);
    }
    // Before the bodies and counts the handler uses go.
    ~TestSite() { site_.Stop(); }

    std::string Base() const { return site_.Base(); }
    void Serve(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::move(body);
    }
    // Answers path only after delayMs.
    void Delay(const std::string& path, int delayMs) {
        std::lock_guard lock(mutex_);
        delays_[path] = delayMs;
    }
    // Answers carry validators and, when not empty, this Cache-Control.
    void SendValidators(const std::string& cacheControl) {
        std::lock_guard lock(mutex_);
        validators_ = true;
        cacheControl_ = cacheControl;
    }
    int TakeNotModified() {
        std::lock_guard lock(mutex_);
        return std::exchange(notModified_, 0);
    }
    std::vector<std::string> TakeRequests() {
        std::lock_guard lock(mutex_);
        return std::exchange(requests_, {});
    }
    // The connections requests came over since the last call (by client port).
    std::set<int> TakeConnections() {
        std::lock_guard lock(mutex_);
        return std::exchange(connections_, {});
    }
    int MaxRequestsAtOnce() {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }

private:
    LoopbackSite site_;
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> delays_;
    std::vector<std::string> requests_;
    std::set<int> connections_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    bool validators_ = false;
    std::string cacheControl_;
    int notModified_ = 0;
};

// A thumbnail of one colour; its top-left pixel differs, so the image list's
// masking takes only that colour out.
inline std::string SolidPicture(QColor colour) {
    QImage image(103, 137, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixelColor(0, 0, Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

struct TitleSpec {
    std::string title;      // UTF-8
    std::string thumbnail;  // as written in the page
    std::string detail;
};

// One list page as the site writes it (UTF-8). The site ends its list with
// one more match of the title pattern that is not a title.
inline std::string ListPageHtml(const std::vector<TitleSpec>& titles, const std::string& summary) {
    std::string page = "<html><body><div class=\"list_p\"><ul>";
    auto entry = [](const TitleSpec& t) {
        return "<li class=\"item\"><a href=\"" + t.detail + "\" title=\"t\">\n<img src=\"" + t.thumbnail + "\" alt=\"" +
               t.title + "下载\" title=\"t\"></a><div> </div>\n";
    };
    for (const TitleSpec& t : titles)
        page += entry(t);
    page += "<li class=\"more\"> </div>";
    page += "</ul><div class=\"pages\"><span>" + summary + "</span></div><div class=\"tag\">tags</div></body></html>";
    return page;
}

class ListSiteFixture : public AppFixture {
protected:
    void SetUp() override {
        dataHome = MakeTempFolder("listgui-test").string();
        ASSERT_FALSE(dataHome.empty());
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);

        SetDetailWindowOpenerForTesting(
            [this] { detailOpenings.push_back(ReadSession(&SessionState::DetailPageUrl)); });
        AppFixture::SetUp();
        ASSERT_TRUE(site.Start());
    }

    void TearDown() override {
        AppFixture::TearDown();
        SetDetailWindowOpenerForTesting(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dataHome, ignored);
    }

    // Category "电影" / "动作" showing page `page` of the test site's list.
    void EnterListOf(const std::string& path, int page = 1) {
        const std::string address = site.Base() + path;
        WithSession([&](SessionState& s) {
            s.CategoryId = 1;
            s.CategoryLabel = Ansi("电影动作");
            s.ListAddress = address;
            s.CurrentPage = page;
        });
    }

    // Runs the tasks started so far, each on a thread of its own as the
    // program does, processing GUI events until they have all ended and
    // every update they posted has arrived.
    void RunStartedTasks() {
        std::atomic<int> running{0};
        std::vector<std::thread> threads;
        for (auto& routine : std::exchange(started, {})) {
            ++running;
            threads.emplace_back([&running, routine = std::move(routine)] {
                routine();
                --running;
            });
        }
        EXPECT_TRUE(PumpUntil([&] { return running == 0; })) << "a task did not end";
        for (std::thread& thread : threads)
            thread.join();
        DrainEvents(3);
    }

    std::string CacheFile(const std::string& name) const { return dataHome + "/墨川手机视频/数据/" + name + ".ini"; }

    std::string dataHome;
    TestSite site;
    std::vector<Text> detailOpenings;
};

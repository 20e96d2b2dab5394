#include "TestHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "LoopbackServer.h"
#include "TempFolder.h"
#include "net/ResponseCache.h"

namespace {

class TestHomeEnvironment : public ::testing::Environment {
public:
    // Before the first test, not at start: listing the tests makes no folder.
    void SetUp() override {
        home_ = MakeTempFolder("mochuan-test-home").string();
        if (home_.empty()) {
            // Better no test at all than one writing into the real home.
            std::perror("mochuan tests: no temporary data home");
            std::exit(1);
        }
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        // Fetched responses are kept under the cache home, window sizes
        // under the config home: never the user's.
        ::setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
        const std::string base = "http://127.0.0.1:" + std::to_string(UnusedPort());
        ::setenv("MOCHUAN_SITE_BASE", base.c_str(), 1);
        const std::string update = base + "/mk青石/blog/item/5f3c2a9e8b7d4c1a0e6f9b2d.html?timeStamp=1323248765432";
        ::setenv("MOCHUAN_UPDATE_PAGE_ADDRESS", update.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    std::string home_;
};

// Each test starts with nothing kept from the responses of another: a later
// test's server may answer on a port an earlier one used.
class FreshResponseCache : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetResponseCacheForTesting(); }
};

}  // namespace

void UseTestHome() {
    ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshResponseCache);
}

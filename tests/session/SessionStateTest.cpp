/*
 * Exercises the shared session state through its accessors: InitSessionState creates the pattern
 * objects, WithSession hands a lambda the whole SessionState, ReadSession and WriteSession get or
 * set one member named by pointer-to-member, and ReleaseSessionState empties texts, arrays and
 * patterns. The tests check the starting values and what a release keeps. They also check that the
 * two link arrays stay paired while several threads append, read and release at once.
 */
#include "session/SessionState.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(SessionState, StartsWithTheInitialValuesAndInitMakesEmptyPatterns) {
    SessionState fresh;
    EXPECT_EQ(fresh.CategoryId, 0);
    EXPECT_EQ(fresh.CurrentPage, 0);
    EXPECT_EQ(fresh.PageCount, 0);
    EXPECT_TRUE(fresh.ListAddress.empty());
    EXPECT_FALSE(fresh.ThumbnailList);

    // Init has to run before the pattern handles can be read; until then they may be empty, as the
    // release test shows.
    InitSessionState();
    auto detail = ReadSession(&SessionState::DetailRegex);
    auto address = ReadSession(&SessionState::AddressRegex);
    ASSERT_TRUE(detail && address);
    // The handles are compared, not their contents, so this shows the two patterns are separate
    // objects and setting one leaves the other alone.
    EXPECT_NE(detail, address);
    EXPECT_TRUE(detail->empty());
    EXPECT_TRUE(ReadSession(&SessionState::ThunderLinks).empty());
}

TEST(SessionState, ReleaseDropsTextsArraysAndPatternsButKeepsNumbers) {
    InitSessionState();
    WithSession([](SessionState& s) {
        s.CategoryId = 35;
        s.CurrentPage = 4;
        s.CategoryLabel = "label";
        s.TitleName = "title";
        s.ThunderLinks = {"a", "b"};
        s.DownloadAddresses = {"c"};
    });
    // ReadSession returns a copy of the handle, so this reference keeps the pattern object alive
    // after the state drops its own.
    auto heldByATask = ReadSession(&SessionState::DetailRegex);

    ReleaseSessionState();

    // Numbers set before the release, such as CategoryId 35 and CurrentPage 4, survive it; texts,
    // the two arrays and the pattern handle are emptied.
    WithSession([](SessionState& s) {
        EXPECT_EQ(s.CategoryId, 35);
        EXPECT_EQ(s.CurrentPage, 4);
        EXPECT_TRUE(s.CategoryLabel.empty());
        EXPECT_TRUE(s.TitleName.empty());
        EXPECT_TRUE(s.ThunderLinks.empty());
        EXPECT_TRUE(s.DownloadAddresses.empty());
        EXPECT_FALSE(s.DetailRegex);
    });
    // A task that copied the pattern object before the release can still use it.
    ASSERT_TRUE(heldByATask);
    *heldByATask = boost::regex("a+");
    EXPECT_TRUE(boost::regex_search(std::string("baa"), *heldByATask));
}

// Loaders append to the parallel arrays while the GUI thread reads them and
// the exit releases everything; every index must stay paired and nothing may
// race (run under ThreadSanitizer).
TEST(SessionState, ConcurrentTasksKeepTheParallelArraysPaired) {
    InitSessionState();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each writer puts its own digit t as the last character of both entries of a pair, so a
        // pair mixed from two threads shows up as unequal last characters.
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                WithSession([&](SessionState& s) {
                    s.ThunderLinks.push_back("thunder" + std::to_string(t));
                    s.DownloadAddresses.push_back("http" + std::to_string(t));
                    s.CurrentPage += 1;
                });
                // i % 7 gives titles of 0 to 6 bytes, so the writes alternate between empty and
                // non-empty values.
                WriteSession(&SessionState::ItemTitle, Text(static_cast<size_t>(i % 7), 'x'));
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < 500; ++i) {
            WithSession([](SessionState& s) {
                // Sizes and every pair are checked inside one WithSession call, so the reader sees
                // the arrays only between whole appends.
                ASSERT_EQ(s.ThunderLinks.size(), s.DownloadAddresses.size());
                for (size_t k = 0; k < s.ThunderLinks.size(); ++k) {
                    ASSERT_EQ(s.ThunderLinks[k].back(), s.DownloadAddresses[k].back());
                }
            });
            (void)ReadSession(&SessionState::ItemTitle);
        }
    });
    // Releases interleave with the appends; after each one the arrays start again from empty and
    // must still be paired.
    threads.emplace_back([] {
        for (int i = 0; i < 50; ++i)
            ReleaseSessionState();
    });
    for (auto& thread : threads)
        thread.join();
    WithSession([](SessionState& s) { EXPECT_EQ(s.ThunderLinks.size(), s.DownloadAddresses.size()); });
}

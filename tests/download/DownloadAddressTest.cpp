#include "download/DownloadAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressLastPathPart, IsWhatFollowsTheLastSlashOfThePath) {
    const struct {
        const char* address;
        const char* last;
    } cases[] = {
        {"http://s/file/1/mp4/1.mp4", "1.mp4"},
        {"http://s/a/%E7%AC%AC1.mp4?x=1/y.mp4", "%E7%AC%AC1.mp4"},  // escapes stay; the query is no path
        {"http://s/a/b.mp4#frag/c.3gp", "b.mp4"},
        {"http://s/dir/", ""},
        {"http://s", ""},  // no path at all
        {"http://s?q=/x.mp4", ""},
        {"ftp://s/pub/x.3gp", "x.3gp"},
        {"s/a/b.mp4", "b.mp4"},  // without a scheme the host is the first part
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressLastPathPart(c.address), c.last) << c.address;
}

}  // namespace

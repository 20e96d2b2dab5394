#include <gtest/gtest.h>

#include "app/BundledSite.h"

namespace {

// Only the built-in address on this computer gets a site of the program's
// own; a mirror or a site the user named stays theirs.
TEST(BundledSite, StartsOnlyForTheBuiltInLoopbackAddress) {
    struct Case {
        const char* inUse;
        const char* builtIn;
        int port;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8086", "http://127.0.0.1:8086", 8086},
        {"http://localhost:9000", "http://localhost:9000", 9000},
        {"http://127.0.0.1", "http://127.0.0.1", 80},
        {"http://127.0.0.1:9000", "http://127.0.0.1:8086", 0},
        {"http://video.example.cn", "http://video.example.cn", 0},
        {"http://127.0.0.1.example.cn:8086", "http://127.0.0.1.example.cn:8086", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BundledSitePort(c.inUse, c.builtIn), c.port) << c.inUse << " built in " << c.builtIn;
}

}  // namespace

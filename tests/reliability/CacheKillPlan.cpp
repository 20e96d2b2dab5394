/*
 * Maps each write number to the same category, page, title and address every time, so the test can
 * predict what each write left.
 */
#include "tests/reliability/CacheKillPlan.h"

#include <string>

namespace {

const int kCategories[] = {101, 1, 62, 36};

Text TitleNumber(long n) {
    const Text number = std::to_string(n);
    switch (n % 5) {
        case 0: return Ansi("标题") + number;
        case 1: return "[" + Ansi("续集") + number + "]";
        case 2: return Ansi("甲=乙") + number;
        case 3: return ";" + number;
        default: return Ansi("第") + number + Ansi("集 完");
    }
}

}  // namespace

PlannedWrite PlannedWriteNumber(long n) {
    // For n = 7, 7 % 4 is 3, so the title is write 5's; category index 7 / 8 = 0 gives 101, and
    // the page is 1.
    const long title = n % 4 == 3 ? n - 2 : n;
    return {kCategories[(n / 8) % 4], static_cast<int>(1 + (n / 32) % 3), TitleNumber(title),
            "http://127.0.0.1:8086/view/" + std::to_string(n) + ".html"};
}

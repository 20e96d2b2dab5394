// The victim of the kill test: prepares the data folder, then writes planned
// cache entries one after another, from the number it is given, until it is
// killed. After each write has returned it prints the write's number on its
// own line, so the test knows which writes were complete.
//
//   cache_kill_driver <data home> <first write number>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/CacheFiles.h"
#include "tests/reliability/CacheKillPlan.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <data home> <first write number>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    PrepareDataDirectoryAt(root);
    for (long n = std::strtol(argv[2], nullptr, 10);; ++n) {
        const PlannedWrite write = PlannedWriteNumber(n);
        WriteCacheEntryAt(root, write.categoryId, write.page, write.title, write.address);
        const std::string line = std::to_string(n) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 1;
    }
}

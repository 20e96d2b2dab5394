// Kills a process with SIGKILL in the middle of a run of cache writes, again
// and again, each time at a random moment. After every kill each cache file
// must still parse as a whole INI file, hold every entry whose write had
// returned (or the value of the one write that was cut short), and no
// temporary file may look like a cache file.
//
// MOCHUAN_KILL_ROUNDS sets the number of kills (50 by default),
// MOCHUAN_KILL_SEED the random moments (printed, so a failure can be rerun).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "catalogue/CacheFiles.h"
#include "catalogue/CategoryTable.h"
#include "platform/IniStore.h"
#include "tests/reliability/CacheKillPlan.h"
#include "tests/reliability/FaultHelpers.h"

namespace {

using namespace reliability;
using Key = std::tuple<int, int, Text>;  // category, page, title

long EnvNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

struct DriverRun {
    std::vector<long> acknowledged;
};

// Starts the driver, kills it after `delay`, and collects every number it
// acknowledged before it died.
DriverRun RunDriverAndKill(const std::string& root, long first, std::chrono::microseconds delay) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        std::abort();
    const std::string firstText = std::to_string(first);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(MOCHUAN_CACHE_KILL_DRIVER, MOCHUAN_CACHE_KILL_DRIVER, root.c_str(), firstText.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);

    std::string received;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + delay;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait{out[0], POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) > 0) {
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<size_t>(got));
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);

    DriverRun run;
    size_t at = 0;
    for (size_t end; (end = received.find('\n', at)) != std::string::npos; at = end + 1)
        run.acknowledged.push_back(std::stol(received.substr(at, end - at)));
    return run;
}

// The names a cache file may have, and the names of the temporary files the
// store writes next to them.
bool IsCacheFileName(const std::string& name) {
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        for (const CategoryRow& row : CategoryTable())
            all.insert(AnsiToUtf8(CacheFileBaseName(row)) + ".ini");
        return all;
    }();
    return names.count(name) != 0;
}

bool IsTemporaryName(const std::string& name) {
    if (name.size() < 8 || name[0] != '.' || name[name.size() - 7] != '.')
        return false;
    return IsCacheFileName(name.substr(1, name.size() - 8));
}

size_t CountTemporaries(const std::string& folder) {
    size_t count = 0;
    for (const auto& [name, bytes] : Snapshot(folder))
        count += IsTemporaryName(name) ? 1 : 0;
    return count;
}

// section -> stored key -> value, the first of each as a lookup finds it.
using ParsedFile = std::map<Text, std::map<Text, Text>>;

// Checks one cache file's shape and returns its entries.
ParsedFile ParseWholeFile(const std::string& name, const std::string& bytes, std::string& problems) {
    ParsedFile parsed;
    if (!bytes.empty() && bytes.back() != '\n')
        problems += name + " ends in the middle of a line; ";
    Text section;
    for (const IniLine& line : ParseIni(bytes)) {
        if (line.kind == IniLineKind::Section)
            section = line.name;
        else if (line.kind == IniLineKind::Entry)
            parsed[section].emplace(line.name, line.value);
        else
            problems += name + " holds a line that is neither a header nor an entry; ";
    }
    return parsed;
}

std::string FileNameOf(int categoryId) { return AnsiToUtf8(CacheFileBaseName(*FindCategory(categoryId))) + ".ini"; }

TEST(CacheKill, CacheFilesSurviveSigkillInTheMiddleOfWrites) {
    const long rounds = EnvNumber("MOCHUAN_KILL_ROUNDS", 50);
    const long seed = EnvNumber("MOCHUAN_KILL_SEED", 20111208);
    std::mt19937 random(static_cast<unsigned>(seed));
    // Mostly within the first writes; now and then before the folder is
    // even prepared.
    std::uniform_int_distribution<int> delayMicroseconds(0, 150000);

    ScratchFolder scratch;
    std::string root;
    std::string folder;
    std::map<Key, Text> expected;
    std::map<std::string, size_t> entryCounts;
    long next = 0;
    long survived = 0;
    long acknowledgedTotal = 0;
    long killedMidRun = 0;
    size_t temporaries = 0;

    for (long round = 0; round < rounds; ++round) {
        // A fresh data home now and then keeps the files, and each round's
        // work, small however many rounds are asked for.
        if (round % 100 == 0) {
            temporaries += folder.empty() ? 0 : CountTemporaries(folder);
            root = scratch.path() + "/home" + std::to_string(round / 100);
            folder = DataDirectoryOf(root);
            expected.clear();
            entryCounts.clear();
            next = 0;
        }
        const DriverRun run = RunDriverAndKill(root, next, std::chrono::microseconds(delayMicroseconds(random)));
        for (const long n : run.acknowledged) {
            ASSERT_EQ(n, next) << "the driver skipped a write";
            const PlannedWrite write = PlannedWriteNumber(n);
            expected[{write.categoryId, write.page, write.title}] = write.address;
            ++next;
        }
        acknowledgedTotal += static_cast<long>(run.acknowledged.size());
        killedMidRun += run.acknowledged.empty() ? 0 : 1;
        // The write that was under way when the kill came may or may not
        // have landed.
        const PlannedWrite cut = PlannedWriteNumber(next);
        const Key cutKey{cut.categoryId, cut.page, cut.title};

        std::string problems;
        std::map<std::string, ParsedFile> files;
        for (const auto& [name, bytes] : Snapshot(folder)) {
            if (IsCacheFileName(name)) {
                files[name] = ParseWholeFile(name, bytes, problems);
                size_t count = 0;
                for (const auto& [section, entries] : files[name])
                    count += entries.size();
                if (count < entryCounts[name])
                    problems += name + " lost entries; ";
                entryCounts[name] = count;
            } else if (!IsTemporaryName(name)) {
                problems += "unexpected file " + name + "; ";
            }
        }
        for (auto& [key, address] : expected) {
            const auto& [categoryId, page, title] = key;
            const ParsedFile& file = files[FileNameOf(categoryId)];
            const auto section = file.find(CacheSectionName(page));
            const Text found = section == file.end() || section->second.count(EscapeIniKey(title)) == 0
                                   ? Text()
                                   : section->second.at(EscapeIniKey(title));
            if (found == address)
                continue;
            if (key == cutKey && found == cut.address) {
                address = found;  // landed just before the kill
                continue;
            }
            problems += "round " + std::to_string(round) + ": " + AnsiToUtf8(title) + " reads \"" + AnsiToUtf8(found) +
                        "\" instead of \"" + AnsiToUtf8(address) + "\"; ";
        }
        // The lookup the program makes, for the last writes of the round.
        for (long n = std::max(0L, next - 4); n < next; ++n) {
            const PlannedWrite write = PlannedWriteNumber(n);
            const Text found = ReadCacheEntryAt(root, CacheFileBaseName(*FindCategory(write.categoryId)), write.page,
                                                write.title);
            if (found != expected[{write.categoryId, write.page, write.title}])
                problems += "lookup of " + AnsiToUtf8(write.title) + " failed; ";
        }
        if (!problems.empty()) {
            ADD_FAILURE() << "after kill round " << round << " (seed " << seed << "): " << problems;
            break;
        }
        ++survived;
    }
    temporaries += CountTemporaries(folder);
    std::printf(
        "kill rounds survived: %ld of %ld (seed %ld); writes acknowledged: %ld; "
        "rounds killed after at least one write: %ld; temporary files left by kills: %zu\n",
        survived, rounds, seed, acknowledgedTotal, killedMidRun, temporaries);
    EXPECT_EQ(survived, rounds);
    EXPECT_GT(killedMidRun, 0) << "no kill came after a completed write; the test proved nothing";
}

}  // namespace

/*
 * Tests a profile store kept in one INI file: single reads and writes, batched writes, and the
 * line parser beneath them. Each test gets a fresh temporary folder with cache.ini inside, and Put
 * and Get move raw bytes so that CRLF, lone LF and double-byte text stay as written. A write reads
 * the file, changes only the line concerned and renames a new file over the old one, under a lock
 * that other processes also take. Tests that fail a write on purpose run it in a child process and
 * then check that the old file is unchanged and no temporary file is left.
 */
#include "platform/IniStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class IniStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder("ini-test").string();
        ASSERT_FALSE(folder.empty());
        file = folder + "/cache.ini";
    }
    // The folder is made writable again first; a test that left it at 0555 would otherwise stop
    // remove_all from deleting the file inside.
    void TearDown() override {
        ::chmod(folder.c_str(), 0755);
        // Cleanup errors are ignored so that teardown never fails a test that passed.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Put truncates the file and writes in binary mode, so no line endings are translated.
    void Put(const std::string& bytes) const { std::ofstream(file, std::ios::binary) << bytes; }
    std::string Get() const {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::string folder;
    std::string file;
};

// One write and the whole file expected after it. before, key and after go through Ansi before
// use, so text is compared in the form the store keeps on disk.
struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// Sections and keys match without regard to ASCII case, but a replaced line keeps its stored
// spelling. The rewritten line ends in CRLF while its neighbours keep their own endings. A file
// whose last line has no LF gets one before anything is added. Only the first of two like-named
// sections changes. A key containing "=" is written as %% plus percent escapes, while a key whose
// % escapes nothing is stored as it is.
TEST_F(IniStoreTest, WritesChangeOnlyTheLineConcerned) {
    const WriteCase cases[] = {
        {"new file", nullptr, "P1", "k", "v", "[P1]\r\nk=v\r\n"},
        {"empty file", "", "P1", "k", "v", "[P1]\r\nk=v\r\n"},
        {"replace in place, stored spelling kept", "[P1]\r\na=1\r\nb=2\r\n", "p1", "A", "9", "[P1]\r\na=9\r\nb=2\r\n"},
        {"new key at end of its section", "[P1]\r\na=1\r\n\r\n[P2]\r\nc=3\r\n", "P1", "b", "2",
         "[P1]\r\na=1\r\nb=2\r\n\r\n[P2]\r\nc=3\r\n"},
        {"new section at end of unterminated file", "[P1]\na=1", "P2", "b", "2", "[P1]\na=1\r\n[P2]\r\nb=2\r\n"},
        {"LF lines around a rewrite stay LF", "[P1]\nx=1\ny=2\nz=3\n", "P1", "y", "5", "[P1]\nx=1\ny=5\r\nz=3\n"},
        {"key after unterminated last line", "[P1]\r\na=1", "P1", "b", "2", "[P1]\r\na=1\r\nb=2\r\n"},
        {"last line cut after its CR keeps its value", "[P1]\r\na=1\r", "P2", "b", "2",
         "[P1]\r\na=1\r\n[P2]\r\nb=2\r\n"},
        {"key after a last line cut after its CR", "[P1]\r\na=1\r", "P1", "b", "2", "[P1]\r\na=1\r\nb=2\r\n"},
        {"first of duplicate sections", "[P1]\r\na=1\r\n[P1]\r\na=2\r\n", "P1", "a", "3",
         "[P1]\r\na=3\r\n[P1]\r\na=2\r\n"},
        {"a comment is not a key", "[P1]\r\n;a=1\r\n", "P1", "a", "2", "[P1]\r\n;a=1\r\na=2\r\n"},
        {"key with = is escaped", "[P1]\r\n", "P1", "x=y", "v", "[P1]\r\n%%x%3Dy=v\r\n"},
        {"ordinary key with % kept as is", "", "P1", "100% 好", "v", "[P1]\r\n100% 好=v\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no file, so the nullptr case also covers creating the file.
        fs::remove(file);
        if (c.before != nullptr)
            Put(Ansi(c.before));
        EXPECT_TRUE(WriteProfileString(file, c.section, Ansi(c.key), c.value));
        EXPECT_EQ(Get(), Ansi(c.after));
    }
}

// bufferSize works like a profile-function buffer: the result holds at most bufferSize - 1 bytes.
// For example, 4 gives "abc" from "abcdef", 7 gives all six bytes, and 1 gives "".
struct ReadCase {
    const char* name;
    const char* content;  // nullptr: no file
    const char* section;
    const char* key;
    size_t bufferSize;
    const char* expected;
};

// Reads trim blanks around names and values, strip surrounding quotes and ignore lines before the
// first header. Anything not found, including an empty section or an empty key, reads as an empty
// string.
TEST_F(IniStoreTest, ReadsLikeTheProfileFunctions) {
    const ReadCase cases[] = {
        {"missing file", nullptr, "P1", "a", 100, ""},
        {"missing section", "[P1]\r\na=1\r\n", "P2", "a", 100, ""},
        {"missing key", "[P1]\r\na=1\r\n", "P1", "b", 100, ""},
        {"empty section name", "[P1]\r\na=1\r\n", "", "a", 100, ""},
        {"empty key", "[P1]\r\n=1\r\n", "P1", "", 100, ""},
        {"names ignore ASCII case", "[p1]\r\nTitle=v\r\n", "P1", "tITLE", 100, "v"},
        {"LF file", "[P1]\na=1\nb=2\n", "P1", "b", 100, "2"},
        {"blanks trimmed", "[ P1 ]\r\n  a  =  x y  \r\n", "P1", "a", 100, "x y"},
        {"quotes removed", "[P1]\r\na=\"q\"\r\n", "P1", "a", 100, "q"},
        {"key only in a later section", "[P1]\r\nb=1\r\n[P2]\r\na=2\r\n", "P1", "a", 100, ""},
        {"lines before any section", "a=1\r\n[P1]\r\n", "P1", "a", 100, ""},
        {"buffer keeps size - 1 bytes", "[P1]\r\na=abcdef\r\n", "P1", "a", 4, "abc"},
        {"buffer of one byte", "[P1]\r\na=abcdef\r\n", "P1", "a", 1, ""},
        {"buffer just large enough", "[P1]\r\na=abcdef\r\n", "P1", "a", 7, "abcdef"},
        {"Chinese key", "[P1]\r\n电影=地址\r\n", "P1", "电影", 100, "地址"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.content != nullptr)
            Put(Ansi(c.content));
        EXPECT_EQ(ReadProfileString(file, c.section, Ansi(c.key), c.bufferSize), Ansi(c.expected));
    }
}

// Keys that look like headers, comments, escapes or line breaks must each stay a single P1 entry
// that reads back under its own name.
TEST_F(IniStoreTest, AwkwardTitlesRoundTripWithoutDisturbingOtherLines) {
    const std::string before = "[P1]\r\nfirst=1\r\n[P2]\r\nsecond=2\r\n";
    Put(before);
    // The index in each value ties it to its key; for example, "plain" is key 14 and must read
    // back "v14".
    const std::vector<Text> keys = {
        "a=b", "[P9]", ";c", "line\r\nbreak",   "lf\nonly", "cr\ronly", " lead", "trail\t", "%%mark", "%%",
        "%3D", "=",    "[",  Ansi("片名=续集"), "plain",
    };
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_TRUE(WriteProfileString(file, "P1", keys[i], "v" + std::to_string(i))) << i;

    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(ReadProfileString(file, "P1", keys[i], 100), "v" + std::to_string(i)) << i;
    EXPECT_EQ(ReadProfileString(file, "P1", "first", 100), "1");
    EXPECT_EQ(ReadProfileString(file, "P2", "second", 100), "2");
    // "a" is not found, so the key "a=b" was not split at its "=".
    EXPECT_EQ(ReadProfileString(file, "P1", "a", 100), "");
    // The key "[P9]" must not have created a section named P9.
    EXPECT_EQ(ReadProfileString(file, "P9", "", 100), "");

    // Every key became exactly one entry line of P1; P2 and its line follow untouched.
    const std::string after = Get();
    const std::vector<IniLine> lines = ParseIni(after);
    // Two original P1 lines, one line per key, then the two P2 lines: 2 + 15 + 2 = 19 lines.
    ASSERT_EQ(lines.size(), 2 + keys.size() + 2);
    EXPECT_EQ(lines[0].raw, "[P1]\r\n");
    EXPECT_EQ(lines[1].raw, "first=1\r\n");
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(lines[2 + i].kind, IniLineKind::Entry) << i;
    EXPECT_TRUE(after.ends_with("\r\n[P2]\r\nsecond=2\r\n")) << after;
    EXPECT_NE(after.find("\r\nplain=v14\r\n"), std::string::npos);
}

// Values holding line breaks, an empty section, and section names holding "]" or a line break are
// all refused, and the bytes stay unchanged.
TEST_F(IniStoreTest, RefusedWritesLeaveTheFileAlone) {
    const std::string before = "[P1]\r\na=1\r\n";
    Put(before);
    EXPECT_FALSE(WriteProfileString(file, "P1", "a", "two\r\nlines"));
    EXPECT_FALSE(WriteProfileString(file, "P1", "a", "x\ny"));
    EXPECT_FALSE(WriteProfileString(file, "", "a", "v"));
    EXPECT_FALSE(WriteProfileString(file, "P]1", "a", "v"));
    EXPECT_FALSE(WriteProfileString(file, "P\n1", "a", "v"));
    // A last byte that opens a double-byte character would swallow the "]":
    // the header could never be found again and each write would add another.
    EXPECT_FALSE(WriteProfileString(file, "P1\xb5", "a", "v"));
    EXPECT_EQ(Get(), before);

    // Neither a missing folder nor a folder in the file's place is replaced.
    EXPECT_FALSE(WriteProfileString(folder + "/no/such.ini", "P1", "a", "v"));
    fs::create_directory(folder + "/dir.ini");
    EXPECT_FALSE(WriteProfileString(folder + "/dir.ini", "P1", "a", "v"));
    EXPECT_TRUE(fs::is_directory(folder + "/dir.ini"));
}

// Runs in a child process: without root's right to write anywhere, a
// read-only folder refuses the temporary file.
void WriteIntoReadOnlyFolder(const std::string& file) {
    // As root, the child drops to group and then user 65534 so that the 0555 mode applies to it.
    // The group goes first, because after setuid it can no longer be changed. If either call
    // fails, the child exits with 2, which the test does not accept.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        std::_Exit(2);
    // Exit code 0 means the write was refused, which is the outcome the test expects.
    std::_Exit(WriteProfileString(file, "P1", "a", "2") ? 1 : 0);
}

// Runs in a child process: the file size limit cuts the temporary file short.
void WriteBeyondFileSizeLimit(const std::string& file) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored above, going past the 64-byte limit makes the write fail with an error
    // instead of killing the child; the 1000-byte value cannot fit.
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::_Exit(WriteProfileString(file, "P1", "a", std::string(1000, 'x')) ? 1 : 0);
}

TEST_F(IniStoreTest, FailedWriteReturnsFalseAndKeepsTheOldFile) {
    const std::string before = "[P1]\r\na=1\r\n";
    Put(before);

    ::chmod(folder.c_str(), 0555);
    EXPECT_EXIT(WriteIntoReadOnlyFolder(file), ::testing::ExitedWithCode(0), "");
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(Get(), before);

    EXPECT_EXIT(WriteBeyondFileSizeLimit(file), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Get(), before);
    // After the cut-short write, cache.ini must be the only entry left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "the temporary file was not removed";
}

// Four threads write 25 distinct keys each, spread over three sections, with reads interleaved.
// Each of the 100 keys must end up holding its own value, so no rewrite may drop another thread's
// line.
TEST_F(IniStoreTest, ConcurrentWritersLoseNoEntry) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < kWrites; ++i) {
                const Text section = "P" + std::to_string(i % 3);
                WriteProfileString(file, section, "t" + std::to_string(t) + "-" + std::to_string(i),
                                   std::to_string(t * 1000 + i));
                // This read runs alongside other threads' rewrites; its result is not checked.
                ReadProfileString(file, section, "t0-0", 64);
            }
        });
    for (std::thread& writer : writers)
        writer.join();

    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(ReadProfileString(file, "P" + std::to_string(i % 3),
                                        "t" + std::to_string(t) + "-" + std::to_string(i), 64),
                      std::to_string(t * 1000 + i));
}

// Two running copies of the program writing one category file: each write
// reads the file, adds its line and renames a new file over it, so without a
// lock between processes one copy's rename drops the other's entry.
TEST_F(IniStoreTest, TwoProcessesWritingOneFileLoseNoEntry) {
    constexpr int kWriters = 2;
    constexpr int kWrites = 300;
    // The pipe is a start gate. Each child reads until end of file, which arrives only after the
    // parent has closed its write end.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char go;
            while (::read(start[0], &go, 1) > 0) {
            }
            int failed = 0;
            for (int i = 0; i < kWrites; ++i)
                failed += WriteProfileString(file, "P1", "w" + std::to_string(w) + "-" + std::to_string(i),
                                             std::to_string(i))
                              ? 0
                              : 1;
            // _Exit leaves without running exit handlers or flushing stdio buffers copied from the
            // parent by fork.
            std::_Exit(failed == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);  // both start together
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write reported failure";
    }

    // 2 writers times 300 writes gives 600 entries, each of which must hold its own value.
    int missing = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kWrites; ++i)
            missing += ReadProfileString(file, "P1", "w" + std::to_string(w) + "-" + std::to_string(i), 64) ==
                               std::to_string(i)
                           ? 0
                           : 1;
    EXPECT_EQ(missing, 0);
}

// Another copy stopped in the middle of a write keeps the lock: the write
// here gives up rather than hanging the program behind it.
TEST_F(IniStoreTest, ALockThatIsNeverReleasedFailsTheWriteInsteadOfHangingIt) {
    Put("[P1]\r\na=1\r\n");
    // The lock is taken by flock on a separate open of the file. flock locks on different opens
    // conflict even within one process, so the write sees it as held by another writer.
    const int held = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_FALSE(WriteProfileString(file, "P1", "b", "2"));
    EXPECT_EQ(Get(), "[P1]\r\na=1\r\n");
    ::close(held);
    // Once the lock is released the same write succeeds, so the earlier failure came from the lock
    // alone.
    EXPECT_TRUE(WriteProfileString(file, "P1", "b", "2"));
}

TEST_F(IniStoreTest, NewFilesFollowTheUmaskAndReadOnlyFilesAreRefused) {
    // A new file gets 0666 with the umask bits removed: 0666 & ~027 = 0640.
    const mode_t previous = ::umask(027);
    const bool created = WriteProfileString(file, "P1", "a", "1");
    ::umask(previous);
    ASSERT_TRUE(created);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A rewrite keeps the file's own mode.
    ::chmod(file.c_str(), 0604);
    // After the chmod to 0604, the rewrite must keep 0604 rather than apply the umask again.
    ASSERT_TRUE(WriteProfileString(file, "P1", "b", "2"));
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);

    // Read-only, as the attribute a user sets: refused, even for root.
    const std::string before = Get();
    ::chmod(file.c_str(), 0444);
    EXPECT_FALSE(WriteProfileString(file, "P1", "c", "3"));
    EXPECT_EQ(Get(), before);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);

    // A first write that fails takes back the file it made.
    const mode_t saved = ::umask(0222);
    EXPECT_FALSE(WriteProfileString(folder + "/new.ini", "P1", "a", "1"));
    ::umask(saved);
    EXPECT_FALSE(fs::exists(folder + "/new.ini"));
}

TEST_F(IniStoreTest, TemporaryFilesOfAKilledWriterAreSwept) {
    Put("[P1]\r\na=1\r\n");
    // Left by a kill between creating the temporary file and renaming it;
    // the look-alikes are not the store's and stay.
    const std::vector<std::string> leftovers{".cache.ini.a1B2c3", ".cache.ini.ZZZZZZ"};
    const std::vector<std::string> others{".cache.ini.toolong1", ".other.ini.a1B2c3", "cache.ini.a1B2c3",
                                          ".cache.ini.a1-2c3"};
    for (const std::string& name : leftovers)
        std::ofstream(folder + "/" + name) << "[P1]\r\n";
    for (const std::string& name : others)
        std::ofstream(folder + "/" + name) << "keep";

    ASSERT_TRUE(WriteProfileString(file, "P1", "b", "2"));
    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
    EXPECT_EQ(Get(), "[P1]\r\na=1\r\nb=2\r\n");
}

// Draws 500 random strings of up to 63 bytes from separators, line breaks and high bytes. Joining
// the raw text of the parsed lines must give each input back, so the parser never drops or adds a
// byte. The fixed seed makes any failure repeat.
TEST(IniParseTest, LinesJoinBackToTheInputForAnyBytes) {
    std::mt19937 random(7);
    const std::string alphabet = "[]=;% \t\r\nab\x80\xA3";
    for (int round = 0; round < 500; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 64);
        for (int i = 0; i < length; ++i)
            bytes += alphabet[random() % alphabet.size()];
        std::string joined;
        for (const IniLine& line : ParseIni(bytes))
            joined += line.raw;
        ASSERT_EQ(joined, bytes);
    }
}

}  // namespace

// Several writes in one rewrite leave the file exactly as the same writes one
// by one would, refused ones included.
TEST_F(IniStoreTest, BatchOfWritesEqualsTheSameWritesOneByOne) {
    // The starting text mixes a comment, a key spelled in another case, a blank line and LF-only
    // lines.
    const std::string before = "; top\r\n[P1]\r\nA=1\r\n\r\n[P2]\nb=2\n";
    // The list includes refused writes, a new section named twice in different case, and a key
    // written twice.
    const std::vector<IniWrite> writes = {
        {"P1", "a", "rewritten"},
        {"P1", "new", "x"},
        {"P3", "first", "in new section"},
        {"P2", "line\nbreak", "k"},
        {"P2", "bad", "v\r\nw"},
        {"", "no", "section"},
        {"p3", "second", "same new section"},
        {"P1", "new", "again"},
    };
    Put(before);
    // Return values are ignored here; refused writes must simply leave no trace on either path.
    for (const IniWrite& w : writes)
        WriteProfileString(file, w.section, w.key, w.value);
    const std::string oneByOne = Get();

    Put(before);
    // The batch reports success even though some writes inside it are refused.
    EXPECT_TRUE(WriteProfileEntries(file, writes));
    EXPECT_EQ(Get(), oneByOne);
}

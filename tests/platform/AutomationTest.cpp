#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Automation.h"
#include "platform/Check.h"
#include "platform/GuiWaitGuard.h"
#include "platform/Trace.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// This test program doubles as a component: started under this name, it
// writes the numbers of its open descriptors to the file named by its last
// argument and ends before any test runs.
constexpr const char* kFdListerProgId = "FdLister.Component";

void ListDescriptorsWhenStartedAsComponent(int argc, char** argv) {
    if (argc < 3 || !std::string(argv[0]).ends_with(std::string("/") + kFdListerProgId))
        return;
    std::string listed;
    std::vector<int> numbers;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir))
                numbers.push_back(std::atoi(entry->d_name));
        }
        ::closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    for (const int number : numbers)
        listed += std::to_string(number) + " ";
    std::ofstream(argv[argc - 1]) << listed;
    std::_Exit(0);
}

// Runs before main, so gtest never starts in the component.
[[gnu::constructor]] void StartAsComponent(int argc, char** argv, char**) {
    ListDescriptorsWhenStartedAsComponent(argc, argv);
}

std::string ProcessState(pid_t pid) {
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const auto nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() ? "" : stat.substr(nameEnd + 2, 1);
}

// A killed process leaves the run queue once the kernel has delivered the
// signal; allow it ample time, since this only guards against a hang.
bool EndsSoon(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        const std::string state = ProcessState(pid);
        if (state.empty() || state == "Z" || state == "X")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A data home in a temporary folder, with its components folder.
class AutomationTest : public testing::Test {
protected:
    void SetUp() override {
        home_ = MakeTempFolder("automation");
        ASSERT_FALSE(home_.empty());
        components_ = home_ / "墨川手机视频" / "components";
        fs::create_directories(components_);
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
    }

    void TearDown() override {
        SetAutomationCallTimeLimitForTesting(std::chrono::seconds(10));
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // A component that appends each of its arguments on a line, then "--".
    void AddRecordingComponent(const std::string& name, fs::perms perms = fs::perms::owner_all) {
        WriteComponent(name,
                       "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                           Log().string() +
                           "'; done\n"
                           "echo -- >> '" +
                           Log().string() +
                           "'\n"
                           "echo ignored output; echo ignored error >&2; exit 3\n",
                       perms);
    }

    void WriteComponent(const std::string& name, const std::string& script, fs::perms perms = fs::perms::owner_all) {
        const fs::path path = components_ / name;
        std::ofstream(path, std::ios::binary) << script;
        fs::permissions(path, perms);
    }

    fs::path Log() const { return home_ / "calls.log"; }

    fs::path home_;
    fs::path components_;
};

TEST_F(AutomationTest, ObjectExistsExactlyWhenAnExecutableOfThatNameIsThere) {
    AddRecordingComponent("ThunderAgent.Agent");
    AddRecordingComponent("Unrunnable.Component", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(components_ / "Folder.Component");

    const auto thunder = CreateAutomationObject("ThunderAgent.Agent");
    ASSERT_TRUE(thunder.has_value());
    EXPECT_EQ(thunder->executable, (components_ / "ThunderAgent.Agent").string());

    EXPECT_FALSE(CreateAutomationObject("Unrunnable.Component").has_value()) << "not executable";
    EXPECT_FALSE(CreateAutomationObject("Folder.Component").has_value());
    EXPECT_FALSE(CreateAutomationObject("thunderagent.agent").has_value()) << "name must match exactly";
    EXPECT_FALSE(CreateAutomationObject("Missing.Component").has_value());
    EXPECT_FALSE(CreateAutomationObject("").has_value());
    EXPECT_FALSE(CreateAutomationObject("../components/ThunderAgent.Agent").has_value());
}

TEST_F(AutomationTest, CallPassesMethodAndArgumentsInOrderAsUtf8) {
    AddRecordingComponent("FG2CatchUrl.Netscape");
    const auto object = CreateAutomationObject("FG2CatchUrl.Netscape");
    ASSERT_TRUE(object.has_value());

    CallAutomationMethod(*object, "AddUrl", {Ansi("http://dl/第1集.mp4"), "", "a b;$(echo x)"});
    CallAutomationMethod(*object, "CommitTasks", {});

    EXPECT_EQ(ReadWholeFile(Log()), "AddUrl\nhttp://dl/第1集.mp4\n\na b;$(echo x)\n--\nCommitTasks\n--\n");
}

TEST_F(AutomationTest, ACallUnderTheSessionLockIsABrokenRule) {
    if (!BrokenRulesAbort())
        GTEST_SKIP() << "built with MOCHUAN_CHECKS off";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AddRecordingComponent("ThunderAgent.Agent");
    const auto object = CreateAutomationObject("ThunderAgent.Agent");
    ASSERT_TRUE(object.has_value());
    EXPECT_DEATH(
        {
            const NoGuiWaitScope held;
            CallAutomationMethod(*object, "CommitTasks", {});
        },
        "broken rule: no component call under the session lock");
}

TEST_F(AutomationTest, ACallInContextTellsItInTheEnvironmentAndDropsStaleValues) {
    WriteComponent("FG2CatchUrl.Netscape",
                   "#!/bin/sh\n"
                   "{ printf '%s|%s|%s|%s|%s\\n' \"$MOCHUAN_TITLE\" \"$MOCHUAN_ITEM_NAME\" \"$MOCHUAN_REFERER\" "
                   "\"$MOCHUAN_USER_AGENT\" \"${MOCHUAN_STAYS-}\"; } >> '" +
                       Log().string() + "'\n");
    const auto object = CreateAutomationObject("FG2CatchUrl.Netscape");
    ASSERT_TRUE(object.has_value());
    setenv("MOCHUAN_ITEM_NAME", "stale", 1);
    setenv("MOCHUAN_STAYS", "kept", 1);

    CallAutomationMethodInContext(*object, "AddUrl", {"http://dl/1"},
                                  {Ansi("某剧 第一部"), Ansi("第1集"), "http://site/down/1", "Agent/1.0"});
    CallAutomationMethodInContext(*object, "AddUrl", {"http://dl/1"}, {Ansi("某剧"), {}, {}, {}});
    unsetenv("MOCHUAN_ITEM_NAME");
    unsetenv("MOCHUAN_STAYS");

    EXPECT_EQ(ReadWholeFile(Log()), "某剧 第一部|第1集|http://site/down/1|Agent/1.0|kept\n某剧||||kept\n");
}

TEST_F(AutomationTest, AComponentThatOutlivesTheLimitIsLeftToFinishAndThenReaped) {
    const std::string pid = (home_ / "pid").string();
    const std::string release = (home_ / "release").string();
    WriteComponent("ThunderAgent.Agent",
                   "#!/bin/sh\n"
                   "echo $$ > '" +
                       pid +
                       "'\n"
                       "while [ ! -e '" +
                       release +
                       "' ]; do sleep 0.05; done\n"
                       "echo finished >> '" +
                       Log().string() + "'\n");
    SetAutomationCallTimeLimitForTesting(std::chrono::milliseconds(300));
    const auto object = CreateAutomationObject("ThunderAgent.Agent");
    ASSERT_TRUE(object.has_value());

    CallAutomationMethod(*object, "AddTask", {"x"});

    pid_t component = 0;
    std::ifstream(pid) >> component;
    ASSERT_GT(component, 0);
    EXPECT_EQ(kill(component, 0), 0) << "the component was killed at the limit";
    EXPECT_NE(ProcessState(component), "Z");

    std::ofstream(release) << "go";
    EXPECT_TRUE(EndsSoon(component));
    EXPECT_EQ(ReadWholeFile(Log()), "finished\n");
    // Reaped, not left as a zombie of this process.
    for (int i = 0; i < 500 && !ProcessState(component).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessState(component), "");
}

TEST_F(AutomationTest, AComponentGetsNoDescriptorOfTheProgramBeyondTheStandardThree) {
    // Open on purpose without close-on-exec, as a library's socket may be.
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(inherited, 2);
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), components_ / kFdListerProgId);
    const auto object = CreateAutomationObject(kFdListerProgId);
    ASSERT_TRUE(object.has_value());

    CallAutomationMethod(*object, "List", {Log().string()});
    ::close(inherited);

    EXPECT_EQ(ReadWholeFile(Log()), "0 1 2 ");
}

TEST_F(AutomationTest, FoldersAreTheUserDataHomeThenBesideTheProgramThenTheInstalledOnes) {
    const auto folders = AutomationComponentFolders();
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], components_.string());
    EXPECT_EQ(folders[1], (program / "components").string());
    EXPECT_EQ(folders[2], (program.parent_path() / "libexec/mochuan-video/components").string());
}

TEST_F(AutomationTest, TheTraceNamesEachCallAndHowItEnded) {
    std::mutex mutex;
    std::vector<std::string> lines;
    SetTraceSinkForTesting([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    AddRecordingComponent("FG2CatchUrl.Netscape");
    WriteComponent("ThunderAgent.Agent", "#!/bin/sh\nkill -9 $$\n");
    const std::string recording = (components_ / "FG2CatchUrl.Netscape").string();
    const std::string killed = (components_ / "ThunderAgent.Agent").string();

    CallAutomationMethod(*CreateAutomationObject("FG2CatchUrl.Netscape"), "AddUrl", {"http://dl/1"});
    CallAutomationMethod(*CreateAutomationObject("ThunderAgent.Agent"), "CommitTasks", {});
    CallAutomationMethod(AutomationObject{(components_ / "Gone.Component").string()}, "AddUrl", {});
    SetTraceSinkForTesting({});

    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "mochuan: component: " + recording + " AddUrl: called",
                  "mochuan: component: " + recording + " AddUrl: exit 3",
                  "mochuan: component: " + killed + " CommitTasks: called",
                  "mochuan: component: " + killed + " CommitTasks: ended by signal 9",
                  "mochuan: component: " + (components_ / "Gone.Component").string() + " AddUrl: could not start",
              }));
}

}  // namespace

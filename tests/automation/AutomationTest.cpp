/*
 * Tests how the automation layer finds components and calls them. A component is an executable of
 * exactly the asked name in a components folder. A call runs it as a child process, with the
 * method name and then the arguments as its command line and any context in environment variables.
 * A time limit kills a hung call together with the processes it started. Each test gets a fresh
 * temporary XDG_DATA_HOME holding the components folder. The components are shell scripts that
 * append to calls.log, which the tests read back to see what arrived.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Automation.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; ProcessState takes an empty result to mean the /proc entry is
// gone.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A stat line looks like "1234 (sleep) S 1 ...", and the name may itself hold spaces or ')'. The
// state letter is therefore taken two characters after the last ')', giving "S" here. A missing or
// cut-short line gives "".
std::string ProcessState(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() ? "" : stat.substr(nameEnd + 2, 1);
}

// A killed process leaves the run queue once the kernel has delivered the
// signal; allow it ample time, since this only guards against a hang.
bool EndsSoon(pid_t pid)
{
    // 1000 tries 10 ms apart is about ten seconds.
    for (int i = 0; i < 1000; ++i) {
        const std::string state = ProcessState(pid);
        // Empty means the process is gone and reaped, Z is a zombie awaiting its parent, and X is
        // dead.
        if (state.empty() || state == "Z" || state == "X")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A data home in a temporary folder, with its components folder.
class AutomationTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "automation-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        // AutomationComponentFolders must list this folder first, as the folder test checks.
        components_ = home_ / "墨川手机视频" / "components";
        fs::create_directories(components_);
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
    }

    void TearDown() override
    {
        // Puts the call time limit back to ten seconds, so the 300 ms set by the hang test does
        // not carry into later tests.
        SetAutomationCallTimeLimit(std::chrono::seconds(10));
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // A component that appends each of its arguments on a line, then "--".
    void AddRecordingComponent(const std::string& name, fs::perms perms = fs::perms::owner_all)
    {
        // The log path is written between single quotes in the script. The output and exit status
        // 3 give the call something to ignore; the log is the only record of what arrived.
        WriteComponent(name,
                       "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + Log().string() + "'; done\n"
                       "echo -- >> '" + Log().string() + "'\n"
                       "echo ignored output; echo ignored error >&2; exit 3\n",
                       perms);
    }

    void WriteComponent(const std::string& name, const std::string& script,
                        fs::perms perms = fs::perms::owner_all)
    {
        const fs::path path = components_ / name;
        std::ofstream(path, std::ios::binary) << script;
        // The owner_all default makes the script executable; read and write alone leave it present
        // but not runnable.
        fs::permissions(path, perms);
    }

    fs::path Log() const { return home_ / "calls.log"; }

    fs::path home_;
    fs::path components_;
};

TEST_F(AutomationTest, ObjectExistsExactlyWhenAnExecutableOfThatNameIsThere)
{
    AddRecordingComponent("ThunderAgent.Agent");
    AddRecordingComponent("Unrunnable.Component", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(components_ / "Folder.Component");

    const auto thunder = CreateAutomationObject("ThunderAgent.Agent");
    ASSERT_TRUE(thunder.has_value());
    EXPECT_EQ(thunder->executable, (components_ / "ThunderAgent.Agent").string());

    EXPECT_FALSE(CreateAutomationObject("Unrunnable.Component").has_value()) << "not executable";
    // A folder of the right name is not a component.
    EXPECT_FALSE(CreateAutomationObject("Folder.Component").has_value());
    EXPECT_FALSE(CreateAutomationObject("thunderagent.agent").has_value()) << "name must match exactly";
    EXPECT_FALSE(CreateAutomationObject("Missing.Component").has_value());
    EXPECT_FALSE(CreateAutomationObject("").has_value());
    // A name with folder parts is refused, even though this one leads to an existing component.
    EXPECT_FALSE(CreateAutomationObject("../components/ThunderAgent.Agent").has_value());
}

TEST_F(AutomationTest, CallPassesMethodAndArgumentsInOrderAsUtf8)
{
    AddRecordingComponent("FG2CatchUrl.Netscape");
    const auto object = CreateAutomationObject("FG2CatchUrl.Netscape");
    ASSERT_TRUE(object.has_value());

    // The text passed through Ansi is logged as UTF-8. The empty argument stays an argument of its
    // own, giving a blank line, and the shell characters arrive literally, unexpanded.
    CallAutomationMethod(*object, "AddUrl", {Ansi("http://dl/第1集.mp4"), "", "a b;$(echo x)"});
    CallAutomationMethod(*object, "CommitTasks", {});

    // Each call logs the method name, then one line per argument, then "--".
    EXPECT_EQ(ReadFile(Log()), "AddUrl\nhttp://dl/第1集.mp4\n\na b;$(echo x)\n--\nCommitTasks\n--\n");
}

TEST_F(AutomationTest, ACallInContextTellsItInTheEnvironmentAndDropsStaleValues)
{
    // ${MOCHUAN_STAYS-} expands to nothing when the variable is unset, instead of failing.
    WriteComponent("FG2CatchUrl.Netscape",
                   "#!/bin/sh\n"
                   "{ printf '%s|%s|%s|%s|%s\\n' \"$MOCHUAN_TITLE\" \"$MOCHUAN_ITEM_NAME\" \"$MOCHUAN_REFERER\" "
                   "\"$MOCHUAN_USER_AGENT\" \"${MOCHUAN_STAYS-}\"; } >> '" + Log().string() + "'\n");
    const auto object = CreateAutomationObject("FG2CatchUrl.Netscape");
    ASSERT_TRUE(object.has_value());
    // The stale MOCHUAN_ITEM_NAME must not reach a call whose context leaves the item name empty.
    // MOCHUAN_STAYS is outside the context and must pass through unchanged.
    setenv("MOCHUAN_ITEM_NAME", "stale", 1);
    setenv("MOCHUAN_STAYS", "kept", 1);

    CallAutomationMethodInContext(*object, "AddUrl", {"http://dl/1"},
                                  {Ansi("某剧 第一部"), Ansi("第1集"), "http://site/down/1", "Agent/1.0"});
    CallAutomationMethodInContext(*object, "AddUrl", {"http://dl/1"}, {Ansi("某剧"), {}, {}, {}});
    // Unset again so neither value leaks into later tests.
    unsetenv("MOCHUAN_ITEM_NAME");
    unsetenv("MOCHUAN_STAYS");

    EXPECT_EQ(ReadFile(Log()), "某剧 第一部|第1集|http://site/down/1|Agent/1.0|kept\n某剧||||kept\n");
}

TEST_F(AutomationTest, AComponentThatHangsIsKilledWithWhatItStarted)
{
    const std::string pids = (home_ / "pids").string();
    WriteComponent("ThunderAgent.Agent",
                   "#!/bin/sh\n"
                   "sleep 300 &\n"
                   "echo $$ $! > '" + pids + "'\n"
                   "wait\n"
                   "echo finished >> '" + Log().string() + "'\n");
    // A limit of 300 ms against a script that waits 300 seconds.
    SetAutomationCallTimeLimit(std::chrono::milliseconds(300));
    const auto object = CreateAutomationObject("ThunderAgent.Agent");
    ASSERT_TRUE(object.has_value());

    CallAutomationMethod(*object, "AddTask", {"x"});

    // "finished" is written only after wait returns, so it never appears when the call is killed.
    EXPECT_FALSE(fs::exists(Log()));
    std::ifstream in(pids);
    pid_t shell = 0;
    pid_t sleeper = 0;
    if (!(in >> shell >> sleeper))
        return;  // killed before it got that far: nothing of it is left to check
    // The component itself has been reaped. Its child has been sent the kill
    // too; it may take a moment to die and then linger as a zombie until its
    // new parent collects it, but it must not go on running.
    EXPECT_EQ(kill(shell, 0), -1);
    // The sleeper is reparented and may linger as a zombie, which EndsSoon accepts.
    EXPECT_TRUE(EndsSoon(sleeper));
}

TEST_F(AutomationTest, FoldersAreTheUserDataHomeThenBesideTheProgram)
{
    const auto folders = AutomationComponentFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], components_.string());
    // /proc/self/exe is the running test program; the second folder is "components" beside it.
    EXPECT_EQ(folders[1], (fs::read_symlink("/proc/self/exe").parent_path() / "components").string());
}

}  // namespace

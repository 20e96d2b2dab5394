#include "platform/Automation.h"
#include "platform/Check.h"
#include "platform/DataHome.h"
#include "platform/GuiWaitGuard.h"
#include "platform/Processes.h"
#include "platform/Trace.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace {

std::atomic<long long> callTimeLimitMs{10'000};

// A ProgID names a file inside the folder, never a path elsewhere.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Collects a component that outlived the wait once it ends, so it never
// lingers as a zombie. One small thread per such component; most end soon.
void ReapLater(pid_t child) {
    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the component stays a zombie until the program
        // ends; it still finishes its work.
    }
}

void TraceComponentEnd(const std::string& call, int status) {
    if (WIFEXITED(status))
        Trace("component", call + ": exit " + std::to_string(WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
        Trace("component", call + ": ended by signal " + std::to_string(WTERMSIG(status)));
}

// Waits for the component to end, at most the call time limit. A component
// that takes longer (a download manager starting up, say) is left running:
// killing it would silently drop the file it was handed.
void WaitOrLeave(pid_t child, const std::string& call) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callTimeLimitMs.load());
    // A process descriptor wakes the wait the moment the component ends; a
    // run of hand-offs is a run of short calls.
    if (const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0)); pidfd >= 0) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd entry{pidfd, POLLIN, 0};
            const int ready = left.count() > 0 ? ::poll(&entry, 1, static_cast<int>(left.count()) + 1) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        ::close(pidfd);
    }
    // Most components end within milliseconds: look often at first, then
    // back off, so a run of hand-offs does not wait a fixed step per call.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            TraceComponentEnd(call, status);
            return;
        }
        if (done < 0 && errno != EINTR)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
    Trace("component", call + ": still running at the time limit, left to finish");
    ReapLater(child);
}

}  // namespace

std::vector<std::string> AutomationComponentFolders() {
    std::vector<std::string> folders;
    if (const std::string dataHome = UserDataHome(); !dataHome.empty())
        folders.push_back(ProgramFolderIn(dataHome) + "/components");
    if (const std::string programFolder = RunningProgramFolder(); !programFolder.empty()) {
        folders.push_back(programFolder + "/components");
        // Installed, the program sits in bin/ and its components in libexec/.
        folders.push_back(
            (std::filesystem::path(programFolder).parent_path() / "libexec/mochuan-video/components").string());
    }
    return folders;
}

std::optional<AutomationObject> CreateAutomationObject(const Text& progId) {
    const std::string name = AnsiToUtf8(progId);
    if (!IsPlainFileName(name))
        return std::nullopt;
    for (const std::string& folder : AutomationComponentFolders()) {
        std::string path = folder + "/" + name;
        if (IsExecutableFile(path))
            return AutomationObject{std::move(path)};
    }
    return std::nullopt;
}

std::vector<std::string> AutomationEnvironment(char** inherited, const AutomationContext& context) {
    const std::pair<const char*, const Text*> variables[] = {{"MOCHUAN_TITLE=", &context.title},
                                                             {"MOCHUAN_ITEM_NAME=", &context.itemName},
                                                             {"MOCHUAN_REFERER=", &context.referer},
                                                             {"MOCHUAN_USER_AGENT=", &context.userAgent}};
    std::vector<std::string> environment;
    for (char** entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const bool ours = std::any_of(std::begin(variables), std::end(variables),
                                      [&](const auto& variable) { return text.rfind(variable.first, 0) == 0; });
        if (!ours)
            environment.emplace_back(text);
    }
    for (const auto& [name, value] : variables)
        if (!value->empty())
            environment.push_back(name + AnsiToUtf8(*value));
    return environment;
}

void CallAutomationMethod(const AutomationObject& object, const Text& method, const std::vector<Text>& args) {
    CallAutomationMethodInContext(object, method, args, {});
}

void CallAutomationMethodInContext(const AutomationObject& object, const Text& method, const std::vector<Text>& args,
                                   const AutomationContext& context) {
    // The call waits up to the time limit for the component.
    MOCHUAN_CHECK(HoldsNoGuiWaitLock(), "no component call under the session lock");
    std::vector<std::string> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(object.executable);
    argv.push_back(AnsiToUtf8(method));
    for (const Text& arg : args)
        argv.push_back(AnsiToUtf8(arg));
    const std::string call = IsTraceOn() ? object.executable + " " + argv[1] : std::string();
    const pid_t child = StartQuietProcess(argv, AutomationEnvironment(environ, context));
    Trace("component", call + (child ? ": called" : ": could not start"));
    if (child)
        WaitOrLeave(child, call);
}

void SetAutomationCallTimeLimitForTesting(std::chrono::milliseconds limit) { callTimeLimitMs.store(limit.count()); }

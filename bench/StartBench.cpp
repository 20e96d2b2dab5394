// How long the program takes from exec to its main window being on the
// screen, under the X display in $DISPLAY.
//
//   mochuan-bench-start [--runs N] [--program PATH]... [--site PATH]
//
// Starts the bundled site on a free port (given to the program as
// MOCHUAN_SITE_BASE), then starts the program N times (5) with fresh empty
// data, config, cache and runtime folders each time ("fresh"), and N times
// more on one set of folders a first, unmeasured start has already filled
// ("warm"). A run ends when a window of the program's process that is not
// override-redirect becomes viewable (X MapNotify, then map state
// IsViewable, which under a window manager waits for its frame too); the
// program is then sent SIGTERM. Per kind of start it prints min, median and
// max of the wall time from just before exec, of the CPU the process used
// by then (every thread, from /proc schedstat) and of its minor page faults.
// It names the window manager it found (_NET_SUPPORTING_WM_CHECK), or none.
// Given --program more than once, the programs take turns start by start
// (two builds compared under the same load) and each is reported.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/RunFigures.h"
#include "platform/Processes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kMapLimit = std::chrono::seconds(15);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A folder made for one start and removed after it.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "mochuan-start-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The CPU a process has used, every thread of it, in milliseconds.
double ProcessCpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(tasks, error)) {
        std::ifstream in(entry.path() / "schedstat");
        unsigned long long runNs = 0;
        if (in >> runNs)
            total += runNs / 1e6;
    }
    return total;
}

// Minor page faults of the process so far (field 10 of /proc/PID/stat).
double MinorFaults(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // state ppid pgrp session tty tpgid flags minflt
    for (int i = 0; i < 8 && rest >> field; ++i) {
    }
    return std::atof(field.c_str());
}

class XWatch {
public:
    explicit XWatch(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
        XSelectInput(display_, root_, SubstructureNotifyMask);
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
        XSync(display_, False);
    }

    std::string WindowManagerName() {
        const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        const std::optional<unsigned long> wm = WindowProperty(root_, check, XA_WINDOW);
        if (!wm)
            return "none";
        const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string result = "unnamed";
        if (XGetWindowProperty(display_, *wm, name, 0, 64, False, utf8, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            result.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return result;
    }

    // Waits until a window of `pid` is viewable; the moment it was seen.
    std::optional<Clock::time_point> WaitForViewable(pid_t pid) {
        candidates_.clear();
        const auto giveUpAt = Clock::now() + kMapLimit;
        const int fd = ConnectionNumber(display_);
        while (Clock::now() < giveUpAt) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == CreateNotify && event.xcreatewindow.parent == root_ &&
                    !event.xcreatewindow.override_redirect) {
                    // Its own structure events follow it when a window
                    // manager moves it into a frame.
                    candidates_.insert(event.xcreatewindow.window);
                    XSelectInput(display_, event.xcreatewindow.window, StructureNotifyMask);
                }
                if (event.type == MapNotify || event.type == ReparentNotify || event.type == CreateNotify) {
                    // Mapped before the selection above took hold, or its
                    // frame just came up: the state is asked for each time.
                    if (const auto seen = ViewableWindowOf(pid))
                        return seen;
                }
            }
            pollfd poller{fd, POLLIN, 0};
            ::poll(&poller, 1, 5);
        }
        return std::nullopt;
    }

private:
    std::optional<unsigned long> WindowProperty(Window window, Atom property, Atom wanted) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, 1, False, wanted, &type, &format, &count, &after,
                               &data) != Success ||
            !data)
            return std::nullopt;
        std::optional<unsigned long> value;
        if (count == 1 && format == 32)
            value = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
        return value;
    }

    std::optional<Clock::time_point> ViewableWindowOf(pid_t pid) {
        const auto now = Clock::now();
        for (Window window : candidates_) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable)
                continue;
            const auto owner = WindowProperty(window, pidAtom_, XA_CARDINAL);
            if (owner && static_cast<pid_t>(*owner) == pid)
                return now;
        }
        return std::nullopt;
    }

    Display* display_;
    Window root_;
    Atom pidAtom_;
    std::set<Window> candidates_;
};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

struct StartFigures {
    double wallMs = 0, cpuMs = 0, faults = 0;
};

// Starts the program on the folders under `home`, times it until its window
// shows, and ends it `linger` later.
std::optional<StartFigures> StartOnce(XWatch& watch, const std::string& program, const std::string& home,
                                      const std::string& siteBase,
                                      std::chrono::milliseconds linger = std::chrono::milliseconds(0)) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("XDG_", 0) != 0 && variable.rfind("MOCHUAN_", 0) != 0)
            variables.push_back(variable);
    }
    for (const char* folder : {"data", "config", "cache", "runtime"}) {
        fs::create_directories(home + "/" + folder);
        fs::permissions(home + "/" + folder, fs::perms::owner_all);
    }
    variables.push_back("XDG_DATA_HOME=" + home + "/data");
    variables.push_back("XDG_CONFIG_HOME=" + home + "/config");
    variables.push_back("XDG_CACHE_HOME=" + home + "/cache");
    variables.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    variables.push_back("MOCHUAN_SITE_BASE=" + siteBase);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto started = Clock::now();
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return std::nullopt;
    const std::optional<Clock::time_point> mapped = watch.WaitForViewable(pid);
    StartFigures figures;
    if (mapped) {
        figures.wallMs = Ms(*mapped - started);
        figures.cpuMs = ProcessCpuMs(pid);
        figures.faults = MinorFaults(pid);
    }
    std::this_thread::sleep_for(linger);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (!mapped)
        return std::nullopt;
    return figures;
}

void Report(const char* kind, const std::vector<StartFigures>& runs) {
    std::vector<double> wall, cpu, faults;
    for (const auto& run : runs) {
        wall.push_back(run.wallMs);
        cpu.push_back(run.cpuMs);
        faults.push_back(run.faults);
    }
    const Summary w = Summarise(wall), c = Summarise(cpu), f = Summarise(faults);
    std::printf("%-6s exec -> mapped  %8.1f %8.1f %8.1f ms   (%zu runs)\n", kind, w.min, w.median, w.max, runs.size());
    std::printf("%-6s CPU by then     %8.1f %8.1f %8.1f ms\n", kind, c.min, c.median, c.max);
    std::printf("%-6s minor faults    %8.0f %8.0f %8.0f\n", kind, f.min, f.median, f.max);
}

// Lets the machine settle between starts: the last one's exit is not timed.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

}  // namespace

int main(int argc, char* argv[]) {
    const fs::path here = fs::path(argv[0]).parent_path();
    std::vector<std::string> programs;
    std::string siteBinary = (here / "mochuan-site").string();
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--program" && i + 1 < argc) {
            programs.push_back(argv[++i]);
        } else if (option == "--site" && i + 1 < argc) {
            siteBinary = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--program PATH]... [--site PATH]\n", argv[0]);
            return 2;
        }
    }
    if (programs.empty())
        programs.push_back((here / "mochuan-video").string());
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench-start: no X display (set DISPLAY)\n");
        return 2;
    }
    // A window that goes before it is looked at is no failure of the bench.
    XSetErrorHandler(IgnoreXErrors);
    XWatch watch(display);

    const int port = FindFreeLoopbackPort();
    const pid_t site = StartProcess({siteBinary, "--port", std::to_string(port)}, "/dev/null", "/dev/null");
    for (int i = 0; i < 100 && site > 0 && !IsLoopbackPortListening(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (site <= 0 || !IsLoopbackPortListening(port)) {
        std::fprintf(stderr, "bench-start: the site %s did not start\n", siteBinary.c_str());
        return 1;
    }
    const std::string siteBase = "http://127.0.0.1:" + std::to_string(port);
    std::printf("display %s, window manager: %s\n", DisplayString(display), watch.WindowManagerName().c_str());

    // Two programs take turns, start by start, so a change in the machine's
    // load meets both alike.
    const size_t count = programs.size();
    int status = 0;
    std::vector<std::vector<StartFigures>> fresh(count), warm(count);
    for (int i = 0; i < runs; ++i) {
        for (size_t p = 0; p < count; ++p) {
            Scratch home;
            if (const auto figures = StartOnce(watch, programs[p], home.Path(), siteBase))
                fresh[p].push_back(*figures);
            else
                status = 1;
            Pause();
        }
    }
    {
        std::vector<std::unique_ptr<Scratch>> homes;
        for (size_t p = 0; p < count; ++p) {
            homes.push_back(std::make_unique<Scratch>());
            // The first start fills the folders (category files, response
            // cache); its list load is given time to finish.
            if (!StartOnce(watch, programs[p], homes[p]->Path(), siteBase, std::chrono::seconds(3)))
                status = 1;
        }
        for (int i = 0; i < runs; ++i) {
            for (size_t p = 0; p < count; ++p) {
                Pause();
                if (const auto figures = StartOnce(watch, programs[p], homes[p]->Path(), siteBase))
                    warm[p].push_back(*figures);
                else
                    status = 1;
            }
        }
    }
    for (size_t p = 0; p < count; ++p) {
        std::printf("\nprogram %s\n%-6s %-15s %8s %8s %8s\n", programs[p].c_str(), "", "", "min", "median", "max");
        Report("fresh", fresh[p]);
        Report("warm", warm[p]);
    }

    ::kill(site, SIGTERM);
    ::waitpid(site, nullptr, 0);
    XCloseDisplay(display);
    if (status)
        std::fprintf(stderr, "bench-start: some starts never showed their window within %llds\n",
                     static_cast<long long>(kMapLimit.count()));
    return status;
}

// Times how long a window's program takes to answer the window manager's
// ping (_NET_WM_PING), which a Qt program answers on its GUI thread: the
// longest answer is the longest time the GUI thread was held up.
//
//   mochuan-x-ping WINDOW_ID [INTERVAL_MS [SLOW_MS]]
//
// Pings every INTERVAL_MS (20) until the window is gone or the tool is sent
// SIGTERM or SIGINT, then prints "pings N median MS max MS unanswered N". A
// ping still unanswered at the end counts with the time it has waited. With
// SLOW_MS, every answer slower than that is printed as it comes, with the
// time it was asked in seconds since the epoch ("slow AT MS"), to line it up
// with what was being done to the program then.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> stopping{false};

void Stop(int) { stopping = true; }

bool windowGone = false;

int NoteError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow)
        windowGone = true;
    return 0;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WINDOW_ID [INTERVAL_MS]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int intervalMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const double slowMs = argc > 3 ? std::atof(argv[3]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x-ping: no display\n");
        return 2;
    }
    XSetErrorHandler(NoteError);
    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);

    const Window root = DefaultRootWindow(display);
    // The answer goes to the root window, to whoever listens there for the
    // event kinds it names: the window manager holds the redirect, and Qt
    // names structure notification as the other.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

    std::vector<double> answers;
    unsigned long serial = 1;
    bool waiting = false;
    Clock::time_point sent{};
    Clock::time_point nextPing = Clock::now();
    int unanswered = 0;

    while (!stopping && !windowGone) {
        const auto now = Clock::now();
        if (!waiting && now >= nextPing) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(ping);
            event.xclient.data.l[1] = static_cast<long>(++serial);
            event.xclient.data.l[2] = static_cast<long>(window);
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            sent = now;
            waiting = true;
            nextPing = now + std::chrono::milliseconds(intervalMs);
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                static_cast<unsigned long>(event.xclient.data.l[1]) == serial && waiting) {
                answers.push_back(Ms(Clock::now() - sent));
                waiting = false;
                if (slowMs > 0 && answers.back() > slowMs) {
                    const auto askedAt = std::chrono::system_clock::now() -
                                         std::chrono::duration_cast<std::chrono::system_clock::duration>(Clock::now() -
                                                                                                         sent);
                    std::printf("slow %.3f %.1f\n", std::chrono::duration<double>(askedAt.time_since_epoch()).count(),
                                answers.back());
                    std::fflush(stdout);
                }
            }
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 1);
    }
    if (waiting) {
        answers.push_back(Ms(Clock::now() - sent));
        ++unanswered;
    }
    std::sort(answers.begin(), answers.end());
    const double median = answers.empty() ? 0 : answers[answers.size() / 2];
    const double max = answers.empty() ? 0 : answers.back();
    std::printf("pings %zu median %.1f max %.1f unanswered %d\n", answers.size(), median, max, unanswered);
    XCloseDisplay(display);
    return 0;
}

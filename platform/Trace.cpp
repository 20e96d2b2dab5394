#include "platform/Trace.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/TestSeam.h"

namespace {

constexpr size_t kMaxLine = 2000;

TestSeam<void(std::string_view)> gSink;

bool IsTraceAsked() {
    static const bool asked = [] {
        const char* value = std::getenv("MOCHUAN_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return asked;
}

}  // namespace

bool IsTraceOn() { return IsTraceAsked() || gSink.Get(); }

void Trace(std::string_view where, std::string_view what) {
    const auto sink = gSink.Get();
    if (!sink && !IsTraceAsked())
        return;
    std::string line = "mochuan: ";
    line.append(where).append(": ").append(what);
    // What a site sent may be in it: one line of bounded length, without
    // control bytes a terminal would act on.
    if (line.size() > kMaxLine)
        line.resize(kMaxLine);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    if (sink) {
        sink(line);
        return;
    }
    line += '\n';
    // One write, so the lines of two threads never interleave.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void TraceCaughtException(std::string_view where) {
    if (!IsTraceOn())
        return;
    try {
        throw;
    } catch (const std::exception& error) {
        Trace(where, std::string("exception: ") + error.what());
    } catch (...) {
        Trace(where, "exception that is not a std::exception");
    }
}

void SetTraceSinkForTesting(std::function<void(std::string_view line)> sink) { gSink.Set(std::move(sink)); }

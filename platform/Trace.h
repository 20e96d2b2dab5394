#pragma once
// A trace for maintainers, off by default. With MOCHUAN_TRACE=1 in the
// environment, each place that otherwise keeps a failure to itself (a task or
// GUI update that threw, a failed fetch, a component call, an aria2 error)
// writes one line to standard error, "mochuan: <where>: <what>" (at most
// 2000 bytes, control bytes as blanks), so why a list stayed empty shows
// without a debugger. Any thread.

#include <functional>
#include <string_view>

bool IsTraceOn();
void Trace(std::string_view where, std::string_view what);
// Only inside a catch block: traces the exception's own text, or that it was
// not a std::exception.
void TraceCaughtException(std::string_view where);

// Tests take the lines instead of standard error, and the trace is on while
// a sink is set; an empty function gives both back.
void SetTraceSinkForTesting(std::function<void(std::string_view line)> sink);

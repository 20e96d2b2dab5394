/*
 * Decides at compile time what a broken rule does. With MOCHUAN_CHECKS it writes the rule to
 * standard error and aborts; otherwise it only traces it and returns.
 */
#include "platform/Check.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Trace.h"

namespace {

#ifdef MOCHUAN_CHECKS
constexpr bool kAbort = true;
#else
constexpr bool kAbort = false;
#endif

// Builds text such as "broken rule: R (Fn, a.cpp:12)", used both for the trace and for standard
// error.
std::string DescribeBrokenRule(std::string_view rule, std::string_view file, int line, std::string_view function) {
    std::string text = "broken rule: ";
    text.append(rule).append(" (").append(function).append(", ").append(file).append(":");
    text.append(std::to_string(line)).append(")");
    return text;
}

}  // namespace

void ReportBrokenRule(std::string_view rule, std::string_view file, int line, std::string_view function) {
    const std::string text = DescribeBrokenRule(rule, file, line, function);
    if (!kAbort) {
        Trace("check", text);
        return;
    }
    const std::string shown = "mochuan: " + text + "\n";
    // One write, straight to the terminal: the program is about to end and
    // nothing buffered would be flushed.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, shown.data(), shown.size());
    std::abort();
}

// Reports the compile-time choice, so a caller can tell whether a broken rule ends the program.
bool BrokenRulesAbort() { return kAbort; }

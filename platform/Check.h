#pragma once
// Checks of the rules the threads and locks keep: which thread may run a
// piece of code, and under which locks a thread may not wait. Q_ASSERT is
// compiled out of every build the scripts make; these stay in.
//
// Where the tests are built (the CMake option MOCHUAN_CHECKS, on in every
// build ./test.sh makes) a broken rule writes the rule and where it was
// broken to standard error and aborts, so the test that broke it fails at
// that spot. In the user's build (./run.sh, a build without tests, the
// package) the program goes on as it would have without the check, and the
// same line goes to the maintainers' trace (MOCHUAN_TRACE=1).
//
//   MOCHUAN_CHECK(IsGuiThread(), "the main window is touched on the GUI thread only");
//
// The condition is evaluated in every build: keep it cheap and free of
// side effects.

#include <string_view>

#define MOCHUAN_CHECK(condition, rule) \
    ((condition) ? static_cast<void>(0) : ReportBrokenRule((rule), __FILE__, __LINE__, __func__))

// What MOCHUAN_CHECK does with a rule found broken; aborts where broken rules
// do (BrokenRulesAbort).
void ReportBrokenRule(std::string_view rule, std::string_view file, int line, std::string_view function);
// Whether this build aborts on a broken rule.
bool BrokenRulesAbort();

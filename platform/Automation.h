#pragma once
// Late-bound automation objects, met on Linux by small executables: the
// component for a ProgID is an executable file named exactly as the ProgID in
// the user's components folder ($XDG_DATA_HOME/墨川手机视频/components/), in
// the components folder beside the program (the build folder's layout) or in
// ../libexec/mochuan-video/components/ from it (the installed layout). A method call runs it
// with the method name and the arguments; nothing is read back.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "text/Text.h"

// What a call tells the component besides its arguments, in the environment
// variables MOCHUAN_TITLE, MOCHUAN_ITEM_NAME, MOCHUAN_REFERER and
// MOCHUAN_USER_AGENT (UTF-8). Empty fields are left out.
struct AutomationContext {
    Text title;
    Text itemName;
    Text referer;
    Text userAgent;
};

struct AutomationObject {
    // UTF-8 file name of the component's executable.
    std::string executable;
};

// The object when a component for progId exists, else nothing.
std::optional<AutomationObject> CreateAutomationObject(const Text& progId);

// Runs the component (no shell) as: executable method args... , with method and
// arguments converted from GBK to UTF-8, stdin/stdout/stderr on /dev/null and
// no other descriptor of the program. Waits until it ends, at most the call
// time limit; then it stops waiting and leaves the component running (in a
// process group of its own), to be reaped when it ends. Exit status is
// ignored. Blocks the calling thread: not for the GUI thread.
void CallAutomationMethod(const AutomationObject& object, const Text& method, const std::vector<Text>& args);

// The same, with the call's context added to the environment (any of the
// four variables inherited from the program is dropped first).
void CallAutomationMethodInContext(const AutomationObject& object, const Text& method, const std::vector<Text>& args,
                                   const AutomationContext& context);

// The environment a call in context runs with: `inherited` without the four
// context variables, then those of `context` that are not empty.
std::vector<std::string> AutomationEnvironment(char** inherited, const AutomationContext& context);

// Folders searched by CreateAutomationObject, in order (UTF-8).
std::vector<std::string> AutomationComponentFolders();

// Test seam: how long a method call may run (10 s unless changed). Any
// thread.
void SetAutomationCallTimeLimitForTesting(std::chrono::milliseconds limit);

#pragma once
// Starting a program that lives on by itself (the download engine, the
// download window): in a session of its own, so neither a terminal closing
// nor the starter ending takes it along; reading nothing and writing
// nowhere; with every signal unblocked and no descriptor of the starter's
// beyond the three standard ones.

#include <string>
#include <vector>

#include <sys/types.h>

// args[0] is the program's path. The new process's id, or 0 when it could
// not be started. Nobody waits for it: its parent is the starter only until
// the starter ends.
pid_t StartDetachedProcess(const std::vector<std::string>& args);

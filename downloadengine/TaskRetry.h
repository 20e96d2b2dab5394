#pragma once
// Going on with a task's own file: a paused task resumes, a failed one starts
// again, always under the same name in the same folder. Where the server
// allows ranges the file goes on where it stopped; where it does not, it
// starts again from its first byte. Never a sibling "name.1.mp4", and never
// on a finished task, and never over a file that is not the task's own (one
// without aria2's control file beside it: finished, or the user's).

#include <string>

#include "downloadengine/TaskListing.h"

// Options that make a task go on with the file its control file describes,
// and start that same file again when the server refuses ranges.
nlohmann::json OwnFileOptions();

// 继续: a paused task goes on. False when aria2 refused.
bool ResumeTask(const Aria2Caller& call, const TaskRow& row);

// 重试: a failed task starts again with its own file, options, referer and
// agent; its failed entry goes. Gives the new task's id, or empty (nothing
// changed) when aria2 refused.
std::string RetryTask(const Aria2Caller& call, const TaskRow& row);

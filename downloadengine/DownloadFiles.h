#pragma once
// The files a download writes and may later delete. aria2 reports a task's
// path as it was planned, even when another task's file has that name, and
// whoever answers on its port may name any path; so a name is chosen free
// before it is handed over, and a file is deleted only when this task is
// known to have made it, inside the download folder.

#include <string>
#include <utility>
#include <vector>

#include "downloadengine/DownloadPlace.h"
#include "downloadengine/TaskRows.h"

// name itself when nothing lies at folder/name (not even a link or aria2's
// control file beside it) and no task claims that path; else the first free
// "<stem>.1<ext>", "<stem>.2<ext>", … Empty when none of the first 10 000 is.
std::string FreeFileName(const std::string& folder, const std::string& name,
                         const std::vector<std::string>& claimedPaths);

// Whether the place's folders below the download folder (the program's own
// folder and the title's) are real folders or do not exist yet: a symbolic
// link there would carry the file elsewhere.
bool HasNoLinkedFolder(const DownloadPlace& place);

// The file name aria2 would give an address without a name of ours: its last
// path part, %-escapes decoded, made a plain file name; empty when none.
std::string AddressFileName(std::string_view address);

// Remembers in record (the engine's taskFiles) which file a queued task was
// given.
void RecordTaskFile(const std::string& record, const std::string& gid, const std::string& path);
// The file recorded for gid, or empty.
std::string RecordedTaskFile(const std::string& record, const std::string& gid);
// Every recorded (gid, file) whose file lies directly in folder.
std::vector<std::pair<std::string, std::string>> RecordedTaskFilesIn(const std::string& record,
                                                                     const std::string& folder);

// The file that deleting row's task with its file may remove, or empty. It is
// the task's reported path when that is the recorded one, or when no other
// task reports the same path; never one another task reports complete; and
// only inside downloadFolder (an absolute path, no "." or ".." parts).
std::string FileToDelete(const TaskRow& row, const std::vector<TaskRow>& rows, const std::string& recorded,
                         const std::string& downloadFolder);

// Removes path and its control file, when path is a regular file (not a
// link) whose every folder from downloadFolder down is a real folder.
// Whether the file is gone.
bool DeleteTaskFile(const std::string& path, const std::string& downloadFolder);

#pragma once
// The download window's reach into the engine: aria2 itself, the jobs its
// calls run on and the box that tells the user of a problem. Tests replace
// every part.

#include <QString>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "downloadengine/Aria2Engine.h"

class QWidget;

using Aria2Call =
    std::function<Aria2Reply(const Aria2Endpoint&, const std::string& method, const nlohmann::json& params)>;

struct DownloadWindowServices {
    // Finds or starts aria2 (may block; runs as a job).
    std::function<EngineStart()> startEngine;
    Aria2Call call;
    // Runs a job away from the GUI thread.
    std::function<void(std::function<void()>)> runJob;
    // Tells the user why downloads cannot go on.
    std::function<void(QWidget* window, const QString& text)> showProblem;
    // Asks the user, with "确定" and "取消"; true for 确定.
    std::function<bool(QWidget* window, const QString& text)> confirm;
    // The folder downloads go to; no file outside it is ever deleted.
    std::function<std::string()> downloadFolder;
    // The file recorded for a task when it was queued, or empty.
    std::function<std::string(const std::string& gid)> recordedFile;
    // 重试 of a failed task; gives the new task's id, or empty. Unset: the
    // task is retried without updating the records of queued tasks.
    std::function<std::string(const Aria2Caller& call, const TaskRow& row)> retryTask;
    // Now and then while aria2 runs: forgets the notes of hand-offs it has
    // had time to save, so a later restart does not take them up again.
    std::function<void(const Aria2Endpoint& endpoint)> forgetSavedNotes;
};

// aria2 over JSON-RPC, jobs on background tasks, a warning box.
DownloadWindowServices RealDownloadWindowServices();

#pragma once
// Why a download failed, in the user's language, and whether the reason may
// pass (tried again by itself later) or will not (出错 at once). aria2's own
// words stay for the tool tip.

#include <cstdint>
#include <string>

// Every reason aria2 gives, in Chinese ("连接被拒绝" for "Failed to establish
// connection, cause: Connection refused"); a message of no known kind as it
// came.
std::string ReasonInChinese(const std::string& message);

struct FailureJudgement {
    bool passing = false;  // connection refused or reset, timed out, 5xx, cut short
    // What the record keeps as the reason: aria2's words (with its error
    // code where the words are of no known kind), except where they name no
    // cause ("No URI available."), which become the cause of the attempt
    // that failed.
    std::string words;
};

// A failed aria2 task: its errorCode and errorMessage, how much of how much
// it had, and the reason the download's attempt before failed for.
FailureJudgement JudgeFailure(int errorCode, const std::string& message, std::int64_t totalBytes,
                              std::int64_t doneBytes, const std::string& previousWords = {});

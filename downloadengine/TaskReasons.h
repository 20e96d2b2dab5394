#pragma once
// aria2's reasons for a failed download, in the user's language where they
// are the common ones; the original stays for the tool tip.

#include <string>

// "连接被拒绝" for "Failed to establish connection, cause: Connection
// refused" and the like; any other message as it came.
std::string ReasonInChinese(const std::string& message);

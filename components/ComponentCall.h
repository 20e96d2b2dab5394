#pragma once
// The working of the two bundled components. A method call is one run of the
// component's executable: argv is the method name and its arguments, the
// context of the call comes in the environment:
//
//   MOCHUAN_TITLE       the title the files belong to (folder name)
//   MOCHUAN_ITEM_NAME   the file's name in the address list (file name)
//   MOCHUAN_REFERER     the address page the file was listed on
//   MOCHUAN_USER_AGENT  the User-Agent the program fetches with
//
// Without context the file keeps the address's own name and is fetched with
// aria2's own identity.

#include <string>
#include <vector>

enum class ComponentKind { Thunder, FlashGet };

// Returns the process exit status: 0 when the call was understood and its
// file is queued (or was already), 1 when it failed, 2 for an unknown method.
int RunDownloadComponent(ComponentKind kind, const std::vector<std::string>& args);

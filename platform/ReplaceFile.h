#pragma once
// Replacing a file's whole content so that a crash or a full disk leaves
// either the old file or the new one, never a mixture or a stub.

#include <sys/types.h>

#include <string>
#include <string_view>

// Writes `content` to a new file beside `path` (".<name>.XXXXXX", made with
// `mode` from its first byte, so a private file is never readable by
// others), flushes it, renames it over `path` and flushes the folder. On any
// failure the new file is removed and `path` left as it was.
bool ReplaceFileAtomically(const std::string& path, std::string_view content, mode_t mode);

// Removes what writers of `path` killed between making their new file and
// renaming it left behind. Only safe while no other writer of `path` can be
// between those two steps (the caller holds the file's lock).
void RemoveLeftReplacements(const std::string& path);

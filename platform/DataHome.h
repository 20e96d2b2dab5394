#pragma once
// Where the program keeps its data on disk, and the two folder operations the
// cache files need. Paths are native: UTF-8 bytes with "/" separators.

#include <string>

// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or not absolute
// (relative values are invalid under the XDG rules). No trailing "/".
std::string UserDataHome();

// $XDG_CONFIG_HOME, or ~/.config under the same rules.
std::string UserConfigHome();

// $XDG_CACHE_HOME, or ~/.cache under the same rules.
std::string UserCacheHome();

// The name of the folder the program keeps its own files under, in each of
// those homes and in the download folder. Stored files are found by it, so
// it never changes.
inline constexpr const char* kProgramFolderName = "墨川手机视频";

// folder + "/墨川手机视频".
std::string ProgramFolderIn(const std::string& folder);

// The user's download folder: XDG_DOWNLOAD_DIR from user-dirs.dirs in the
// config home (what xdg-user-dir DOWNLOAD answers), else ~/Downloads.
std::string UserDownloadFolder();

// Whether the parent folder of `path` lists a folder whose name equals the
// last part of `path` byte for byte. One trailing "/" is ignored. Entries are
// compared by enumeration rather than looked up, so the answer does not
// depend on how the file system folds names. A symbolic link to a folder
// counts as a folder.
bool DirectoryExists(const std::string& path);

// Creates each missing folder of `path`, from the top down. On Windows the
// path had to begin with a drive ("C:"); here it must be absolute, so the
// empty part before the leading "/" stands where the drive stood. One
// trailing "/" is ignored. Answers false, keeping the folders made so far,
// when the path is relative or has fewer than two parts, when a later part is
// ".", ".." or empty (as in "a//b"), or when a folder cannot be created
// (a file of that name in the way counts as a failure).
bool CreateDirectoryPath(const std::string& path);

// Creates the folders of `path` as CreateDirectoryPath does, new ones 0700,
// and makes the last one 0700 too. False when it cannot, or when the last
// one is a symbolic link or someone else's.
bool CreatePrivateFolder(const std::string& path);

// Makes the file when it is missing, and makes it 0600 either way. False
// when it cannot, or when the path is a symbolic link, not a plain file or
// someone else's.
bool MakePrivateFile(const std::string& path);

// The user's private folder for sockets and locks: $XDG_RUNTIME_DIR when it
// is set to an absolute folder of the user's that no one else may enter;
// otherwise mochuan-video-<uid> in the temporary folder ($TMPDIR, else /tmp),
// made 0700 when missing. Empty when neither is the user's alone (a folder
// of that name someone else made, or one others may enter): nothing is then
// shared through it.
std::string PrivateRuntimeFolder();

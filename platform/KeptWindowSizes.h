#pragma once
// The sizes windows are kept at across runs: the one setting the program
// stores besides its data, in $XDG_CONFIG_HOME/墨川手机视频/windows.ini
// (a folder and a file only the user can read), a section per window:
//
//   [main]
//   Width=900
//   Height=640
//   Maximised=1
//
// Width and Height are the window's normal client size; Maximised=1 when it
// was left maximised.

#include <optional>
#include <string>

struct KeptWindowSize {
    int width = 0;
    int height = 0;
    bool maximised = false;

    bool operator==(const KeptWindowSize&) const = default;
};

std::string KeptWindowSizesPath();

// The size kept for the window `name`; nothing when none was kept, or when
// what the file holds is not a size (1 to 100000 pixels each way).
std::optional<KeptWindowSize> ReadKeptWindowSize(const std::string& name);

// Keeps `size` for the window `name`: the file is replaced atomically, so a
// crash keeps the old size or the new one. Makes the folder (0700) and the
// file (0600) when missing. False when the file could not be written.
bool KeepWindowSize(const std::string& name, const KeptWindowSize& size);

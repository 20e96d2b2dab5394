#pragma once
// The downloads the previous release kept in side files beside aria2's
// session: hand-offs that waited for aria2 (`pending`), hand-offs aria2 may
// not have saved (`unsaved`), the file and the address of each task
// (`tasks`, `addresses`) and aria2's own session. They are taken over into
// the store once, each through the same checks as a hand-off, and the files
// are then set aside as "<name>.taken-over", never read again. Only files the
// previous release alone wrote start a take-over: aria2's session of this
// release stays aria2's.

#include <cstdint>
#include <string>

class DownloadStore;

// Takes the side files in engineFolder over into store; the number of
// downloads added. Nothing happens when there are none.
int TakeOverSideFiles(DownloadStore& store, const std::string& engineFolder, const std::string& downloadFolder,
                      std::int64_t now);

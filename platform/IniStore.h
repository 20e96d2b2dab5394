#pragma once
// A small INI store with the semantics of the Windows profile functions
// (GetPrivateProfileStringA / WritePrivateProfileStringA), used for the
// category cache files. We keep our own rather than SimpleIni because that
// library rewrites the whole file in its own layout on every save, while a
// profile write must change exactly one line and leave the rest of the file
// byte for byte as it was.
//
// Files hold GBK bytes in Windows INI form. Lines may end in LF or CRLF when
// read; every line this store writes ends in CRLF.
//
// Semantics:
// - Section and key names are compared without regard to ASCII letter case
//   (double-byte characters compare as units). The first matching section and
//   the first matching key in it win, as with the Windows functions.
// - Names and values are read with surrounding spaces and tabs removed; a value
//   enclosed in a pair of matching quotes (" or ') loses them.
// - A rewrite replaces the key's line in place (its stored spelling is kept);
//   a new key is added after the last non-blank line of its section; a new
//   section is added at the end of the file.
// - A missing file, section or key, and an empty section or key name, read as
//   the empty text.
// - Each read and each write is one call serialised against all others in the
//   process. A write also holds an exclusive lock (flock) on the file from
//   reading it to renaming the new one over it, so writers in several running
//   copies of the program never lose each other's entries (a write that
//   cannot get the lock within 5 s fails, so a stopped copy never hangs
//   this one). A write replaces the file atomically: the new content goes to
//   a temporary file in the same folder ("." + name + "." + six random
//   letters), is flushed to disk and then renamed over the old one, and the
//   folder is flushed after the rename, so a crash or a failed write never
//   leaves a truncated file. A failed write returns false and leaves the old
//   file as it was (a file it had to create is removed again).
// - A new file gets mode 0666 less the umask; a rewritten one keeps its mode.
//   A file without write rights or without any write bit is read-only: the
//   write is refused, as the Windows call refuses it.
// - The first write to a file in a process removes temporary files of that
//   file left behind by a writer that was killed (found while holding the
//   lock, so none of them can belong to a live writer).
//
// Key escaping. A key such as a title may hold characters that would break
// the line structure. A key is stored in escaped form when it holds a CR, an
// LF or "=", starts with "[" or ";", starts or ends with a space or a tab, or
// starts with the escape mark "%%". The escaped form is "%%" followed by the
// key in which each "%", CR, LF, "=", a leading "[" or ";" and each leading or
// trailing space or tab is written as "%" and two upper-case hex digits (for
// example "a=b" is stored as "%%a%3Db"). None of these bytes can be the second
// byte of a GBK character, so the escaping never splits one. Lookups escape
// the sought key the same way, so the same title always finds its value.
// Every other key is stored exactly as given, so ordinary files look like the
// ones Windows writes.
//
// Refused writes (false, file untouched): an empty section name, a section
// name holding CR, LF or "]", starting or ending with white space or ending in
// the first byte of a double-byte character, and a value holding CR or LF (it
// could not be read back and would split the line).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/Text.h"

enum class IniLineKind { Other, Section, Entry };

// One line of an INI file as it lies on disk.
struct IniLine {
    IniLineKind kind = IniLineKind::Other;
    std::string raw;  // the line's bytes including its line end, if it had one
    Text name;        // Section: the section name; Entry: the key as stored
    Text value;       // Entry only: the value, trimmed and unquoted
};

// Splits file bytes into lines and classifies them. Never fails; any bytes
// give some list of lines whose raw texts joined are the input.
std::vector<IniLine> ParseIni(std::string_view bytes);

// The form a key is stored in (see "Key escaping" above).
Text EscapeIniKey(const Text& key);

// The value of key in section of nativeFile (a UTF-8 path), at most
// bufferSize - 1 bytes of it; empty when anything is missing.
Text ReadProfileString(const std::string& nativeFile, const Text& section, const Text& key, size_t bufferSize);

// Sets key to value in section of nativeFile, creating the file or the
// section when missing (the folder must exist). True when the new file is in
// place.
bool WriteProfileString(const std::string& nativeFile, const Text& section, const Text& key, const Text& value);

// Several writes to one section in one rewrite of the file: the file ends as
// the same WriteProfileString calls in order would leave it, but it is read,
// flushed and replaced once. An entry whose value would be refused is
// skipped, the others still go in. True when the new file is in place.
bool WriteProfileStrings(const std::string& nativeFile, const Text& section,
                         const std::vector<std::pair<Text, Text>>& entries);

struct IniWrite {
    Text section;
    Text key;
    Text value;
};
// The same for writes to any sections of one file.
bool WriteProfileEntries(const std::string& nativeFile, const std::vector<IniWrite>& writes);

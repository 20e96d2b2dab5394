#pragma once
// Code page 936 at the edges: conversions to and from UTF-8 and UTF-16,
// %-escapes.

#include <string>
#include <string_view>

#include "text/TextBasics.h"

// UTF-8 with %-escapes -> GBK.
Text UrlDecodeToAnsi(const Text& text);

// Appends byte as a %-escape with two upper-case hex digits ("%E4").
void AppendPercentEscape(std::string& out, unsigned char byte);

// UTF-8 bytes -> GBK; invalid sequences and unmappable characters become "?".
Text Utf8ToAnsi(const Bytes& utf8);

// UTF-16LE code units -> GBK, up to the first zero unit.
Text WideToAnsi(const std::u16string& units);

// The edges: GBK <-> UTF-8 for widgets, file names, process arguments.
// Ansi() turns a UTF-8 literal of the sources into its GBK text; each literal
// is converted once and kept, so the reference stays valid for the run.
const Text& Ansi(std::string_view utf8Literal);
std::string AnsiToUtf8(const Text& text);

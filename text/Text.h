#pragma once
// Byte texts in code page 936 (GBK) and the operations every page reader is
// written in. Positions are 1-based byte positions; searches give -1 when
// nothing is found. A byte of 0x80 or more starts a double-byte character and
// searches step over it together with the byte after it.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text: GBK bytes. By convention it holds no zero byte (BytesToText cuts
// there); the empty text and a missing text are the same value.
using Text = std::string;
// A byte buffer: any bytes, zero bytes allowed (what a fetch returns).
using Bytes = std::string;

int TextLength(const Text& text);
Text TextLeft(const Text& text, int n);
Text TextRight(const Text& text, int n);
Text TextMid(const Text& text, int pos, int n);
// At most maxBytes bytes of text, never ending in half a double-byte
// character; what a reader keeps of a field a hostile page made huge.
Text CapText(const Text& text, std::size_t maxBytes);

int FindText(const Text& text, const Text& sought, int start = 1, bool ignoreCase = false);
// Last occurrence lying wholly within the first start - 1 bytes (the whole
// text when start is not given).
int FindTextReverse(const Text& text, const Text& sought, std::optional<int> start = std::nullopt,
                    bool ignoreCase = false);
int CompareText(const Text& a, const Text& b, bool caseSensitive);
Text ToUpper(const Text& text);
Text ToLower(const Text& text);

int TextToInt(const Text& text);
double TextToNumber(const Text& text);
Text NumberToText(int number);

Text ReplaceAt(const Text& text, int pos, int n, const Text& replacement = {});
// count < 0 means every occurrence.
Text ReplaceSubtext(const Text& text, const Text& sought, const Text& replacement = {}, int start = 1,
                    int count = -1, bool caseSensitive = true);
// maxCount < 0 means no limit.
std::vector<Text> SplitText(const Text& text, const Text& separator = ",", int maxCount = -1);

Text BytesToText(const Bytes& bytes);
Bytes TextToBytes(const Text& text);
Text CharFromCode(int code);
int CharCode(const Text& text, int pos = 1);
Text Concat(std::initializer_list<std::string_view> pieces);

// The text after the first startMarker up to the next endMarker.
Text TextBetween(const Text& text, const Text& startMarker, const Text& endMarker);

// UTF-8 with %-escapes -> GBK.
Text UrlDecodeToAnsi(const Text& text);
// Appends byte as a %-escape with two upper-case hex digits ("%E4").
void AppendPercentEscape(std::string& out, unsigned char byte);

// A web address: "http://" or "https://", letters in any case. The only
// addresses this program hands to a browser or follows a redirect to.
bool IsWebAddress(std::string_view address);
// UTF-8 bytes -> GBK; invalid sequences and unmappable characters become "?".
Text Utf8ToAnsi(const Bytes& utf8);
// UTF-16LE code units -> GBK, up to the first zero unit.
Text WideToAnsi(const std::u16string& units);

// The edges: GBK <-> UTF-8 for widgets, file names, process arguments.
// Ansi() turns a UTF-8 literal of the sources into its GBK text; each literal
// is converted once and kept, so the reference stays valid for the run.
const Text& Ansi(std::string_view utf8Literal);
std::string AnsiToUtf8(const Text& text);

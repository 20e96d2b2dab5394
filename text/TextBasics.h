#pragma once
// Cutting, comparing, changing and building byte texts.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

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
int CompareText(const Text& a, const Text& b, bool caseSensitive);
Text ToUpper(const Text& text);
Text ToLower(const Text& text);
Text ReplaceAt(const Text& text, int pos, int n, const Text& replacement = {});
Text BytesToText(const Bytes& bytes);
Bytes TextToBytes(const Text& text);
Text CharFromCode(int code);
int CharCode(const Text& text, int pos = 1);
Text Concat(std::initializer_list<std::string_view> pieces);

// Whether text begins with prefix, ASCII letters compared in either case
// whatever the locale; prefix is written in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A web address: "http://" or "https://", letters in any case. The only
// addresses this program hands to a browser or follows a redirect to.
bool IsWebAddress(std::string_view address);

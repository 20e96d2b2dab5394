#pragma once
// Standard-alphabet Base64 (RFC 4648, "+" and "/", "=" padding), decoded
// strictly: the links this is used on come from web pages, and anything that
// is not exactly Base64 is treated as carrying no address at all.

#include <string_view>

#include "text/Text.h"

// The decoded bytes; empty when the input's length is not a multiple of 4,
// when it holds a byte outside the alphabet (white space included), or when
// "=" appears anywhere but as one or two final padding characters.
Bytes DecodeBase64Strict(std::string_view encoded);

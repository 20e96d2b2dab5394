#pragma once
// Reading %-escapes ("%E7"), where an address carries bytes it cannot hold.

#include <string>
#include <string_view>

// The value of a hex digit in either case, -1 for any other byte.
int HexDigitValue(char c);

// The bytes with every "%" followed by two hex digits made the byte they
// stand for; any other "%" stays as it is. Unlike UrlDecodeToAnsi (whose
// rules the site's links rely on), nothing is converted and no byte dropped.
std::string DecodePercentEscapes(std::string_view text);
